#include "Platform/Network/EasyHandlePool.hpp"

#include <gtest/gtest.h>

using namespace Platform;

TEST(EasyHandlePoolTests, AHandleComesBackWithEveryOptionAtItsDefault)
{
    // Proves a handle given back and taken again carries neither its private pointer nor its URL.
    EasyHandlePool pool(2);
    CURL* handle = pool.take();
    ASSERT_NE(handle, nullptr);
    int marker = 0;
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &marker);
    curl_easy_setopt(handle, CURLOPT_URL, "http://127.0.0.1:9/kept");
    pool.give(handle);
    CURL* again = pool.take();
    ASSERT_EQ(again, handle);
    void* privateData = &marker;
    curl_easy_getinfo(again, CURLINFO_PRIVATE, &privateData);
    EXPECT_EQ(privateData, nullptr);
    // With no URL set, the transfer fails before anything is sent.
    EXPECT_EQ(curl_easy_perform(again), CURLE_URL_MALFORMAT);
    pool.give(again);
}

TEST(EasyHandlePoolTests, KeepsNoMoreThanItsCapacityAndHandsTheLatestOutFirst)
{
    // Proves a pool of two keeps the first two handles given back and destroys the third.
    EasyHandlePool pool(2);
    CURL* first = pool.take();
    CURL* second = pool.take();
    CURL* third = pool.take();
    ASSERT_TRUE(first && second && third);
    pool.give(first);
    pool.give(second);
    pool.give(third);
    CURL* latest = pool.take();
    CURL* earliest = pool.take();
    EXPECT_EQ(latest, second);
    EXPECT_EQ(earliest, first);
    pool.give(latest);
    pool.give(earliest);
}
