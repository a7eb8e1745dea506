#pragma once

#include "Platform/Database/DatabaseValue.hpp"

#include <concepts>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Platform {

// One stored property of an object type: its column name and the member that holds it.
template <class Object, class Member>
struct DatabaseProperty {
    std::string_view name;
    Member Object::*member;
};

template <class Object, class Member>
DatabaseProperty(std::string_view, Member Object::*) -> DatabaseProperty<Object, Member>;

// An object type stored as the rows of one table. The type names its table
// and lists its properties; the first property is the primary key. Members are
// `std::int64_t`, `double`, `std::string` or `DatabaseBlob`.
//
//     struct FileStatus {
//         std::string filePath;
//         std::int64_t status = 0;
//         static constexpr std::string_view objectTypeName = "FileStatus";
//         static constexpr auto properties()
//         {
//             return std::tuple{DatabaseProperty{"filePath", &FileStatus::filePath},
//                 DatabaseProperty{"status", &FileStatus::status}};
//         }
//     };
template <class T>
concept DatabaseObject = std::default_initializable<T> && requires {
    { T::objectTypeName } -> std::convertible_to<std::string_view>;
    std::tuple_size<decltype(T::properties())>::value;
} && (std::tuple_size_v<decltype(T::properties())> > 0);

namespace DatabaseObjectAccess {

// Lists of a row's columns or values are made for every row written: sized once.
template <DatabaseObject T>
constexpr std::size_t propertyCount()
{
    return std::tuple_size_v<std::remove_cvref_t<decltype(T::properties())>>;
}

// Made once a type: the names never change, and every row written asked for
// them. Never destroyed: a store's thread may still read while the process exits.
template <DatabaseObject T>
const std::vector<std::string_view>& columnNames()
{
    static const auto& names = *new const std::vector<std::string_view>([] {
        std::vector<std::string_view> made;
        made.reserve(propertyCount<T>());
        std::apply([&](const auto&... property) { (made.push_back(property.name), ...); }, T::properties());
        return made;
    }());
    return names;
}

template <DatabaseObject T>
std::string_view primaryKeyName()
{
    return std::get<0>(T::properties()).name;
}

template <DatabaseObject T>
std::vector<DatabaseValue> values(const T& object)
{
    std::vector<DatabaseValue> values;
    values.reserve(propertyCount<T>());
    std::apply([&](const auto&... property) { (values.emplace_back(object.*(property.member)), ...); },
        T::properties());
    return values;
}

// The same, taking the members over: a large text or blob is not copied.
template <DatabaseObject T>
std::vector<DatabaseValue> values(T&& object)
    requires(!std::is_lvalue_reference_v<T>)
{
    std::vector<DatabaseValue> values;
    values.reserve(propertyCount<T>());
    std::apply([&](const auto&... property) { (values.emplace_back(std::move(object.*(property.member))), ...); },
        T::properties());
    return values;
}

// Reads the columns of `row`, selected in property order, into a new object.
template <DatabaseObject T, class Row>
T read(const Row& row)
{
    T object;
    int column = 0;
    std::apply([&](const auto&... property) { (row.read(column++, object.*(property.member)), ...); },
        T::properties());
    return object;
}

} // namespace DatabaseObjectAccess

} // namespace Platform
