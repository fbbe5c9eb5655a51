#pragma once

// A fixture that points HOME, the XDG folders and TMPDIR at a fresh temporary
// folder, so a test never touches the real user's files, leaves nothing in the
// system's temporary folder and starts from an empty support folder.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace TestSupport {

class TempHome : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString home() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
    // What TMPDIR names while the test runs.
    QString tempDir() const { return m_dir.path() + QStringLiteral("/tmp"); }
    // A path inside the temporary folder.
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    static void writeFile(const QString &path, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[5];
};

} // namespace TestSupport
