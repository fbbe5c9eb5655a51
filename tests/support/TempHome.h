#pragma once

// A fixture that points HOME and the XDG folders at a fresh temporary folder, so
// a test never touches the real user's files and starts from an empty support folder.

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
    // A path inside the temporary folder.
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    static void writeFile(const QString &path, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

} // namespace TestSupport
