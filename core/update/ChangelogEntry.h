#pragma once

// One release of the release notes: its heading, the version and day the
// heading names, its bullet items and its plain text lines. The release notes
// shipped with the program and the ones the update service publishes are read
// into these records by Changelog::parse.

#include "core/util/EnumStrings.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

struct ChangelogEntry
{
    // The markers a bullet may start with ("新增：…"); `Other` has none and
    // is never recognised.
    enum class Category { Added, Changed, Fixed, Note, Other };

    struct Item
    {
        Category category = Category::Other;
        QString text;

        // The category's marker followed directly by the text.
        QString id() const;

        friend bool operator==(const Item &, const Item &) = default;
    };

    // The heading without "## ", still holding its version and date.
    QString title;
    // The dotted version at the very start of the title.
    std::optional<QString> version{};
    // The first yyyy-mm-dd anywhere in the title.
    std::optional<QString> date{};
    QList<Item> items{};
    // The release's text lines, joined with line feeds.
    QString summary{};

    // Two releases with the same heading share one identity.
    const QString &id() const { return title; }

    friend bool operator==(const ChangelogEntry &, const ChangelogEntry &) = default;
};

template<>
struct EnumStrings<ChangelogEntry::Category>
{
    static constexpr std::array table{
        EnumString{ChangelogEntry::Category::Added, u"新增"},
        EnumString{ChangelogEntry::Category::Changed, u"調整"},
        EnumString{ChangelogEntry::Category::Fixed, u"修正"},
        EnumString{ChangelogEntry::Category::Note, u"提醒"},
        EnumString{ChangelogEntry::Category::Other, u""},
    };
};

} // namespace Ostrel
