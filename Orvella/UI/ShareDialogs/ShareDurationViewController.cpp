/*
 * Shows a small widget where the user picks how long a shared link stays valid, then creates that
 * link. The constructor lays out a label, one radio button per choice in an exclusive button
 * group, and a default create button. Each button's id in the group is its number of days, and the
 * button matching the view model's current duration starts checked. A click on a radio button
 * writes that id back to the view model. The create button asks the view model to create the share
 * and then closes the enclosing window.
 */
#include "Orvella/UI/ShareDialogs/ShareDurationViewController.hpp"

#include "Orvella/UI/Views/CloseOnEscape.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Orvella {

ShareDurationViewController::ShareDurationViewController(ShareDurationViewModel viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
    , m_durationMatrix(new QButtonGroup(this))
    , m_createButton(new QPushButton(QStringLiteral("Link erstellen"), this))
{
    setObjectName(QStringLiteral("ShareDurationViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Wie lange soll der Link gültig sein?"), this));
    // The first value is the button's id in the group and also the value handed to the view model,
    // so the last choice is stored as 0.
    const std::pair<int, const char*> choices[] = { { 7, "7 Tage" }, { 14, "14 Tage" }, { 30, "30 Tage" }, { 0, "Unbegrenzt" } };
    for (const auto& [tag, title] : choices) {
        auto* cell = new QRadioButton(QString::fromUtf8(title), this);
        m_durationMatrix->addButton(cell, tag);
        layout->addWidget(cell);
    }
    m_durationMatrix->setExclusive(true);
    // button() returns null when no id equals the view model's duration, and then no choice starts
    // checked.
    if (auto* selected = m_durationMatrix->button(m_viewModel.durationInDays())) {
        selected->setChecked(true);
    }
    layout->addWidget(m_createButton, 0, Qt::AlignRight);
    m_createButton->setDefault(true);

    // idClicked passes the id given to addButton, so changeDuration receives the day count itself.
    connect(m_durationMatrix, &QButtonGroup::idClicked, this, [this](int tag) { changeDuration(tag); });
    connect(m_createButton, &QPushButton::clicked, this, [this] { createLink(); });
    closeWindowOnEscape(this);
}

void ShareDurationViewController::changeDuration(int selectedTag)
{
    m_viewModel.setDurationInDays(selectedTag);
}

void ShareDurationViewController::createLink()
{
    m_viewModel.createShare();
    // window() is the top-level widget holding this content, so the whole dialog window closes,
    // not just this widget.
    window()->close();
}

} // namespace Orvella
