#include "app/entry/LaunchOptions.h"

#include <QCommandLineParser>

namespace OstrelApp {

namespace {

// Only "--help" and "--version" go through the parser; the other arguments keep
// their own forgiving reading below ("--open-window=page=x", any "--snapshot…"),
// which the parser would refuse, so its errors are not ours to report.
std::optional<QString> helpOrVersion(const QStringList &arguments, const QString &version)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vorsk：替小店經營 LINE 官方帳號的常駐程式。"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("顯示這段說明後結束。"));
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("顯示版本後結束。"));
    const QCommandLineOption openWindow(QStringLiteral("open-window"),
                                        QStringLiteral("啟動後開啟主視窗；可在「=」後指定頁面。"),
                                        QStringLiteral("頁面"));
    parser.addOption(help);
    parser.addOption(versionOption);
    parser.addOption(openWindow);
    (void)parser.parse(arguments);
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The parser names the program after the running application, which does
        // not exist yet when the options are read.
        const QString program = arguments.isEmpty() ? QStringLiteral("vorsk") : arguments.first();
        text.replace(QStringLiteral("<executable_name>"), program);
        return text;
    }
    if (parser.isSet(versionOption))
        return QStringLiteral("Vorsk %1\n").arg(version);
    return std::nullopt;
}

} // namespace

LaunchOptions LaunchOptions::parse(const QStringList &arguments, const QString &version)
{
    LaunchOptions options;
    options.printAndExit = helpOrVersion(arguments, version);
    for (const QString &argument : arguments) {
        if (argument.startsWith(u"--snapshot"))
            options.snapshotMode = true;
        if (!options.openWindow && argument.startsWith(u"--open-window")) {
            options.openWindow = true;
            const QStringList pieces = argument.split(u'=', Qt::SkipEmptyParts);
            if (pieces.size() >= 2)
                options.page = pieces[1];
        }
    }
    return options;
}

QStringList LaunchOptions::arguments(int argc, const char *const *argv)
{
    QStringList list;
    list.reserve(argc);
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

} // namespace OstrelApp
