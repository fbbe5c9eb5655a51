/*
 * Checks how media received over LINE is named, mapped to paths, written to a folder and swept out
 * of it again. The name tests work on strings alone: what fileName() builds must pass
 * isStoredFileName(), and storedFilePath() must give a path for just the names that pass. The
 * folder tests share a fixture with its own temporary directory and look at what saveRaw(),
 * saveImage() and sweep() leave on disk. The last test collects file names from message sources
 * into the kind of keep set that sweep() takes.
 */
#include "core/line/InboundMedia.h"
#include "core/line/ThumbnailEncoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(InboundMediaNames, DownloadFileNames)
{
    // Dots and slashes are dropped from both parts, so no id or extension can lead out of the
    // folder. The id is cut at 40 characters; the extension is lowercased and cut at 10, so
    // "verylongextension" ends as "verylongex" while the ten letters of "webarchive" just fit. An
    // extension of which nothing is left becomes "bin".
    const struct
    {
        const char *messageId;
        const char *ext;
        const char *expected;
    } cases[] = {
        {"444573844083572737", "jpg", "444573844083572737.jpg"},
        {"../..//evil/.name", "jpg", "evilname.jpg"},
        {"12345678901234567890123456789012345678901234567890", "mp4", "1234567890123456789012345678901234567890.mp4"},
        {"325708", ".PDF", "325708.pdf"},
        {"325708", "", "325708.bin"},
        {"325708", "tar.gz/../x", "325708.targzx"},
        {"325708", "verylongextension", "325708.verylongex"},
        {"325708", "webarchive", "325708.webarchive"},
        {"325708", "Properties", "325708.properties"},
        {"325708", "gslides", "325708.gslides"},
        {"325708", "副檔名", "325708.bin"},
    };
    for (const auto &c : cases) {
        const QString name = InboundMedia::fileName(QString::fromUtf8(c.messageId), QString::fromUtf8(c.ext));
        EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.messageId;
        EXPECT_TRUE(InboundMedia::isStoredFileName(name)) << c.messageId;
    }
    const QString generated = InboundMedia::fileName(QStringLiteral("../%%"), QStringLiteral("jpg"));
    // Nothing usable remains of "../%%", so the name is generated: 36 characters, the length of a
    // UUID with hyphens but no braces, plus 4 for ".jpg".
    EXPECT_EQ(generated.size(), 36 + 4);
    EXPECT_TRUE(generated.endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(InboundMedia::isStoredFileName(generated));
}

TEST(InboundMediaNames, ExtensionsAndStickers)
{
    // Only a dot inside the last path component counts, and neither as its first nor as its last
    // character. Case and spaces are kept here; lowercasing is left to fileName().
    const std::pair<const char *, const char *> extensions[] = {
        {"報價單.PDF", "PDF"}, {"a/b/c.tar.gz", "gz"}, {"README", "bin"}, {"dir.d/file", "bin"},
        {"trailing.", "bin"},  {".profile", "bin"},    {"", "bin"},          {"x.y z", "y z"},
    };
    for (const auto &[name, ext] : extensions)
        EXPECT_EQ(InboundMedia::fileExtension(QString::fromUtf8(name)), QString::fromUtf8(ext)) << name;

    EXPECT_EQ(InboundMedia::stickerFileName(QStringLiteral("52002734")), QStringLiteral("sticker-52002734.png"));
    // Only the digits of the id go into the name. With no digit at all the name is still one that
    // isStoredFileName() accepts.
    EXPECT_EQ(InboundMedia::stickerFileName(QStringLiteral("a1/b2")), QStringLiteral("sticker-12.png"));
    EXPECT_EQ(InboundMedia::stickerFileName(QStringLiteral("abc")), QStringLiteral("sticker-.png"));
    EXPECT_EQ(InboundMedia::stickerImageURL(QStringLiteral("52002734")),
              QUrl(QStringLiteral("https://stickershop.line-scdn.net/stickershop/v1/sticker/52002734/iPhone/sticker@2x.png")));
    // The URL is stricter than the file name: an id with anything but digits, or an empty one,
    // gives no URL instead of being stripped to its digits.
    EXPECT_EQ(InboundMedia::stickerImageURL(QStringLiteral("5200a")), std::nullopt);
    EXPECT_EQ(InboundMedia::stickerImageURL(QString()), std::nullopt);
    EXPECT_EQ(InboundMedia::stickerImageURL(QStringLiteral("1/../2")), std::nullopt);
}

TEST(InboundMediaNames, OnlyOurNamesBecomePaths)
{
    // Capitals may stand in the stem but not in the extension, and a name may start with neither a
    // dot nor a hyphen. The row ending in a newline matters because a regular expression closed
    // with "$" would also match just before a final newline.
    const struct
    {
        const char *name;
        bool stored;
    } cases[] = {
        {"444573844083572737.jpg", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E.bin", true},
        {"sticker-52002734.png", true},
        {"sticker-.png", true},
        {"../secret.jpg", false},
        {"a/b.jpg", false},
        {".hidden.jpg", false},
        {".x.jpg.part", false},
        {"報價單.pdf", false},
        {"x.JPG", false},
        {"x", false},
        {"x.jpg\n", false},
        {"-x.jpg", false},
        {"", false},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(InboundMedia::isStoredFileName(name), c.stored) << c.name;
        EXPECT_EQ(InboundMedia::storedFilePath(QStringLiteral("/media"), name).has_value(), c.stored) << c.name;
    }
    EXPECT_EQ(InboundMedia::storedFilePath(QStringLiteral("/media"), QStringLiteral("1.jpg")), QStringLiteral("/media/1.jpg"));
}

class InboundMediaFolder : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works on a directory that
    // was not created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Nothing creates this folder up front, so a save must make it. It lies three levels down, so
    // a name with one "../" still lands inside the temporary directory, where a test can look for
    // it.
    QString media() const { return m_dir.filePath(QStringLiteral("accounts/default/inbound")); }

    // An ASSERT that fails in here only leaves this helper; the calling test goes on.
    void write(const QString &name, bool old)
    {
        QDir().mkpath(media());
        QFile file(QDir(media()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // a later write would set the time again
        if (old) {
            // Eleven minutes is one more than the ten for which the sweep spares a file. The time
            // can only be set while the file is open.
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-11 * 60), QFileDevice::FileModificationTime));
        }
    }

    bool exists(const QString &name) const { return QFileInfo::exists(QDir(media()).filePath(name)); }

    QTemporaryDir m_dir;
};

TEST_F(InboundMediaFolder, RawFilesAreWrittenAtomicallyAndPrivately)
{
    EXPECT_TRUE(InboundMedia::saveRaw("voice", media(), QStringLiteral("325709.m4a")));
    QFile file(QDir(media()).filePath(QStringLiteral("325709.m4a")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("voice"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(InboundMedia::saveRaw("again", media(), QStringLiteral("325709.m4a")));
    // Hidden files are listed too, since a leftover with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(QDir(media()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    EXPECT_FALSE(InboundMedia::saveRaw("x", media(), QStringLiteral("../escape.bin")));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("accounts/default/escape.bin"))));
    EXPECT_FALSE(InboundMedia::saveRaw("x", media(), QStringLiteral("報價單.pdf")));
}

// Fails for whatever it is given, which drives saveImage() down its error path without any image
// codec.
class RefusingEncoder final : public ThumbnailEncoder
{
public:
    std::optional<QByteArray> jpegThumbnail(const QByteArray &, int, double) const override { return std::nullopt; }
};

TEST_F(InboundMediaFolder, ImageThatCannotBeEncodedWritesNothing)
{
    EXPECT_FALSE(InboundMedia::saveImage("not an image", media(), QStringLiteral("1.jpg"), 1600, 0.8, RefusingEncoder()));
    EXPECT_FALSE(exists(QStringLiteral("1.jpg")));
}

TEST_F(InboundMediaFolder, SweepRemovesOnlyOldUnreferencedFilesAndCutOffDownloads)
{
    write(QStringLiteral("kept.jpg"), true);
    write(QStringLiteral("old.jpg"), true);
    write(QStringLiteral("old2.mp4"), true);
    write(QStringLiteral("young.jpg"), false);
    // Partial downloads that a stop or a crash cut off, and one still coming in.
    write(QStringLiteral(".1.mp4.abc.part"), true);
    write(QStringLiteral(".2.mp4.def.part"), false);
    write(QStringLiteral(".settings"), true);
    // write() creates the media folder only, so this subfolder has to exist before files go into
    // it.
    QDir(media()).mkdir(QStringLiteral(".incoming"));
    write(QStringLiteral(".incoming/3.m4a"), true);
    write(QStringLiteral(".incoming/4.m4a"), false);
    QDir(media()).mkdir(QStringLiteral("sub"));
    // The link's name is not in the keep set and its target is old, so a sweep that followed links
    // would count it as removable.
    ASSERT_TRUE(QFile::link(QDir(media()).filePath(QStringLiteral("kept.jpg")), QDir(media()).filePath(QStringLiteral("link.jpg"))));

    // The four are old.jpg, old2.mp4, .1.mp4.abc.part and .incoming/3.m4a. kept.jpg is just as old
    // and stays only because the set names it.
    EXPECT_EQ(InboundMedia::sweep(media(), {QStringLiteral("kept.jpg")}), 4);
    EXPECT_TRUE(exists(QStringLiteral("kept.jpg")));
    EXPECT_FALSE(exists(QStringLiteral("old.jpg")));
    EXPECT_FALSE(exists(QStringLiteral("old2.mp4")));
    EXPECT_TRUE(exists(QStringLiteral("young.jpg"))) << "a file of the last ten minutes may not be referenced yet";
    EXPECT_FALSE(exists(QStringLiteral(".1.mp4.abc.part")));
    EXPECT_TRUE(exists(QStringLiteral(".2.mp4.def.part"))) << "a download still being written stays";
    EXPECT_TRUE(exists(QStringLiteral(".settings"))) << "other hidden files are not ours to remove";
    EXPECT_FALSE(exists(QStringLiteral(".incoming/3.m4a")));
    EXPECT_TRUE(exists(QStringLiteral(".incoming/4.m4a")));
    EXPECT_TRUE(QFileInfo(QDir(media()).filePath(QStringLiteral("sub"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(media()).filePath(QStringLiteral("link.jpg"))).isSymLink());

    // A folder that does not exist yet is no error; there is simply nothing to remove.
    EXPECT_EQ(InboundMedia::sweep(m_dir.filePath(QStringLiteral("missing")), {}), 0);
}

TEST(InboundMediaAttachmentFiles, KeepSetFromSources)
{
    // What the application builds before sweeping: the files of every attachment.
    const QStringList sources{QStringLiteral("image:a.jpg"), QStringLiteral(R"(media:{"k":"video","f":"v.mp4","p":"v.jpg"})"),
                              QStringLiteral("faq"), QStringLiteral("image")};
    // "faq" is no attachment and is skipped. "image" is one, but without a file, so it adds
    // nothing. The video adds both its file and its preview; without the latter a sweep would
    // delete the preview of a message still shown.
    QSet<QString> keep;
    for (const auto &source : sources) {
        if (const auto a = InboundMedia::attachment(source)) {
            for (const auto &f : a->files())
                keep.insert(f);
        }
    }
    EXPECT_EQ(keep, (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("v.mp4"), QStringLiteral("v.jpg")}));
}

} // namespace
