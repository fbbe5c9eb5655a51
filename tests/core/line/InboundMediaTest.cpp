/*
 * Checks how an Attachment is written as a source string and read back. source() gives "image" or
 * "image:" with the file name for pictures and "media:" with compact JSON for the other kinds;
 * attachment() reads these forms and yields nothing for other text. The parameterized cases put
 * each string through attachment(), isMedia(), isImage() and fileName(), so that the four cannot
 * drift apart. The remaining tests cover the placeholder text, duration text and file list worked
 * out from the same struct.
 */
#include "core/line/InboundMedia.h"

#include "core/util/Json.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using InboundMedia::Attachment;
using InboundMedia::Kind;

namespace {

// Cuts the prefix off and parses the rest. The parse result is dereferenced unchecked, so this is
// for kinds written in the "media:" form, not for Kind::Image.
QJsonObject encoded(const Attachment &a)
{
    return *Json::parseObject(a.source().mid(InboundMedia::mediaPrefix.size()).toUtf8());
}

TEST(InboundMediaAttachment, EncodesOnlyMeaningfulMembers)
{
    Attachment video{.kind = Kind::Video, .file = QStringLiteral("A.mp4"), .preview = QStringLiteral("B.jpg"), .durationMs = 15000};
    const QString source = video.source();
    EXPECT_TRUE(source.startsWith(QStringLiteral("media:{")));
    EXPECT_FALSE(source.contains(u' ')) << "compact JSON";
    const QJsonObject object = encoded(video);
    EXPECT_EQ(object, (QJsonObject{{QStringLiteral("k"), QStringLiteral("video")},
                                   {QStringLiteral("f"), QStringLiteral("A.mp4")},
                                   {QStringLiteral("p"), QStringLiteral("B.jpg")},
                                   {QStringLiteral("d"), 15000}}));

    Attachment audio{.kind = Kind::Audio, .durationMs = 61000};
    // The empty file and preview leave no key behind. QJsonObject sorts its keys, hence "d" before
    // "k".
    EXPECT_EQ(encoded(audio).keys(), (QStringList{QStringLiteral("d"), QStringLiteral("k")}));

    Attachment negative{.kind = Kind::File, .size = -1};
    // A negative size is treated like one that is not known and is not written.
    EXPECT_FALSE(encoded(negative).contains(QStringLiteral("s")));

    // Positional initialization follows the member order of Attachment, so moving a member there
    // changes what is filled here. All nine values are set, which is why nine keys are expected.
    Attachment full{Kind::Sticker, QStringLiteral("f"), QStringLiteral("p"), QStringLiteral("n"), 7, 8,
                    QStringLiteral("11537"), QStringLiteral("52002734"), QStringLiteral("備註")};
    EXPECT_EQ(encoded(full).size(), 9);
    EXPECT_EQ(InboundMedia::attachment(full.source()), full) << "every field survives the round trip";
}

TEST(InboundMediaAttachment, ImageSourceKeepsOnlyTheFile)
{
    // The short form has room for the file name alone, so the size and the note are lost on the
    // way back.
    Attachment image{.kind = Kind::Image, .file = QStringLiteral("F.jpg"), .size = 10, .note = QStringLiteral("原因")};
    EXPECT_EQ(image.source(), QStringLiteral("image:F.jpg"));
    const auto back = InboundMedia::attachment(image.source());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Attachment{.kind = Kind::Image, .file = QStringLiteral("F.jpg")}));
    // A default Attachment is thus an image without a file.
    EXPECT_EQ(Attachment{}.source(), QStringLiteral("image"));
}

struct SourceCase
{
    const char *source;
    std::optional<Attachment> expected;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SourceCase. A failing case is then shown by its source string.
void PrintTo(const SourceCase &c, std::ostream *os)
{
    *os << c.source;
}


class InboundMediaSource : public ::testing::TestWithParam<SourceCase>
{
};

TEST_P(InboundMediaSource, Reads)
{
    const SourceCase &c = GetParam();
    const QString source = QString::fromUtf8(c.source);
    EXPECT_EQ(InboundMedia::attachment(source), c.expected) << c.source;
    EXPECT_EQ(InboundMedia::isMedia(source), c.expected.has_value());
    // isImage() goes by the kind that was read, not by the prefix: a "media:" source with "k" set
    // to "image" counts as well.
    EXPECT_EQ(InboundMedia::isImage(source), c.expected && c.expected->kind == Kind::Image);
    if (c.expected && c.expected->kind == Kind::Image)
        EXPECT_EQ(InboundMedia::fileName(source), c.expected->file);
    else
        EXPECT_EQ(InboundMedia::fileName(source), std::nullopt);
}

// A known "k" is required, in any position, and unknown keys are ignored. A value of the wrong
// type rejects the whole source instead of just that member: "s" as a string or a fraction, "n" as
// a number. A null counts as absent, as in the last case, unless it stands for "k".
INSTANTIATE_TEST_SUITE_P(
    Cases, InboundMediaSource,
    ::testing::Values(
        SourceCase{"image", Attachment{}},
        SourceCase{"image:", Attachment{}},
        SourceCase{"image:abc.jpg", Attachment{.file = QStringLiteral("abc.jpg")}},
        SourceCase{"images", std::nullopt},
        SourceCase{"photo", std::nullopt},
        SourceCase{"auto-reply", std::nullopt},
        SourceCase{R"(media:{"k":"sticker","pk":"11537","st":"52002734"})",
                   Attachment{.kind = Kind::Sticker, .packageId = QStringLiteral("11537"), .stickerId = QStringLiteral("52002734")}},
        SourceCase{R"(media:{"st":"1","k":"sticker","extra":[1,2]})", Attachment{.kind = Kind::Sticker, .stickerId = QStringLiteral("1")}},
        SourceCase{R"(media:{"k":"image","f":"x.jpg"})", Attachment{.file = QStringLiteral("x.jpg")}},
        SourceCase{R"(media:{"k":"gif"})", std::nullopt},
        SourceCase{R"(media:{"f":"x"})", std::nullopt},
        SourceCase{R"(media:{"k":null})", std::nullopt},
        SourceCase{"media:not json", std::nullopt},
        SourceCase{"media:", std::nullopt},
        SourceCase{R"(media:["k"])", std::nullopt},
        SourceCase{R"(media:{"k":"file","s":"12"})", std::nullopt},
        SourceCase{R"(media:{"k":"file","s":1.5})", std::nullopt},
        SourceCase{R"(media:{"k":"file","n":3})", std::nullopt},
        SourceCase{R"(media:{"k":"file","s":null,"n":"報價.pdf"})", Attachment{.kind = Kind::File, .name = QStringLiteral("報價.pdf")}}));

TEST(InboundMediaAttachment, PlaceholderTexts)
{
    // Only the file kind puts a name after its placeholder, and only when it has one.
    const struct
    {
        Attachment attachment;
        QString text;
    } cases[] = {
        {{.kind = Kind::Image}, QStringLiteral("〔圖片〕")},
        {{.kind = Kind::Video}, QStringLiteral("〔影片〕")},
        {{.kind = Kind::Audio}, QStringLiteral("〔語音〕")},
        {{.kind = Kind::File, .name = QStringLiteral("菜單.pdf")}, QStringLiteral("〔檔案〕菜單.pdf")},
        {{.kind = Kind::File}, QStringLiteral("〔檔案〕")},
        {{.kind = Kind::Sticker}, QStringLiteral("〔貼圖〕")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.attachment.text(), c.text);
    EXPECT_EQ(InboundMedia::imageText, QStringLiteral("〔圖片〕"));
}

TEST(InboundMediaAttachment, DurationText)
{
    // Rounds to the nearest second with halves going up, so 1499 gives "0:01" and 1500 gives
    // "0:02". Zero and negative durations give no text, unlike 499, which shows "0:00". Minutes do
    // not carry into hours: 3725000 ms are 3725 s, or 62 × 60 + 5, hence "62:05".
    const struct
    {
        qint64 ms;
        const char *text;
    } cases[] = {{0, ""}, {-5, ""}, {499, "0:00"}, {1499, "0:01"}, {1500, "0:02"}, {65000, "1:05"}, {3725000, "62:05"}};
    for (const auto &c : cases)
        EXPECT_EQ((Attachment{.kind = Kind::Audio, .durationMs = c.ms}).durationText(), QString::fromUtf8(c.text)) << c.ms;
}

TEST(InboundMediaAttachment, Files)
{
    // The file comes before the preview, and an empty name is left out instead of being listed as
    // an empty string.
    EXPECT_EQ((Attachment{.kind = Kind::Video, .file = QStringLiteral("a"), .preview = QStringLiteral("b")}).files(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ((Attachment{.kind = Kind::Video, .preview = QStringLiteral("b")}).files(), QStringList{QStringLiteral("b")});
    EXPECT_TRUE(Attachment{}.files().isEmpty());
}

} // namespace
