/*
 * Holds the colour schemes in one list, built on first use, and finds a scheme by its id. Each row
 * of literals becomes a theme by position, so the colours in a row must follow the order of the
 * struct's fields.
 */
#include "core/richmenu/RichMenuTheme.h"

namespace Ostrel {

namespace {

RichMenuTheme make(const char16_t *id, const char16_t *name, std::initializer_list<const char16_t *> colours)
{
    QStringList c;
    for (const char16_t *colour : colours)
        c.append(QString::fromUtf16(colour));
    // Reads exactly nine colours. A row with fewer would index past the end of the list at run
    // time, not fail to compile.
    return {QString::fromUtf16(id), QString::fromUtf16(name), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
}

} // namespace

const QList<RichMenuTheme> &RichMenuTheme::all()
{
    // Colours in field order: background, cell, soft, accent, text, subtext,
    // accentText, tabBar, tabText. navy, blackgold and festive are the dark ones.
    static const QList<RichMenuTheme> themes{
        make(u"forest", u"森林綠", {u"#E7EFE9", u"#FFFFFF", u"#DDEEE3", u"#17934F", u"#1C2B22", u"#5D6E63", u"#FFFFFF", u"#FFFFFF", u"#5D6E63"}),
        make(u"latte", u"奶茶", {u"#EDE3D6", u"#FBF7F1", u"#F2E6D6", u"#A0714A", u"#3B2A1C", u"#7A6552", u"#FFFFFF", u"#FBF7F1", u"#7A6552"}),
        make(u"navy", u"海軍藍", {u"#1B2A44", u"#24365A", u"#2E4470", u"#F2B544", u"#FFFFFF", u"#B7C3D9", u"#1B2A44", u"#16223A", u"#8E9BB6"}),
        make(u"berry", u"莓果", {u"#F6E3EA", u"#FFFFFF", u"#FBE9EF", u"#C2345F", u"#3A1522", u"#8A5A6B", u"#FFFFFF", u"#FFFFFF", u"#8A5A6B"}),
        make(u"blackgold", u"黑金", {u"#0E0E0E", u"#1C1C1C", u"#262626", u"#C9A45C", u"#F4EBDD", u"#A59A88", u"#141414", u"#141414", u"#8C8474"}),
        make(u"white", u"純白", {u"#ECECEC", u"#FFFFFF", u"#F5F5F5", u"#222222", u"#1E1E1E", u"#6B6B6B", u"#FFFFFF", u"#FFFFFF", u"#8A8A8A"}),
        make(u"festive", u"節慶紅", {u"#8E1B1B", u"#B32222", u"#C8392F", u"#F6C343", u"#FFF6E5", u"#F5D9B8", u"#7A1515", u"#7A1515", u"#E8BFA0"}),
        make(u"ocean", u"海洋藍", {u"#DDEBF5", u"#FFFFFF", u"#E3F0FA", u"#1F78C8", u"#122A40", u"#5A7087", u"#FFFFFF", u"#FFFFFF", u"#5A7087"}),
    };
    return themes;
}

const RichMenuTheme &RichMenuTheme::theme(const QString &id)
{
    // The comparison is case-sensitive. The result refers into the static list, so callers may
    // keep the reference.
    for (const RichMenuTheme &candidate : all()) {
        if (candidate.id == id)
            return candidate;
    }
    // An empty or unknown id ends here. The fallback is chosen by position, so forest has to stay
    // the first row.
    return all().first();
}

} // namespace Ostrel
