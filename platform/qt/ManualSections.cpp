/*
 * Appends a manual's sections to the help text in two layouts, one for the terminal and one for
 * help2man.
 */
#include "platform/qt/ManualSections.h"

#include <QCommandLineOption>

namespace zentrik {

QCommandLineOption ManualOption()
{
    QCommandLineOption option("manual", "Prints the whole manual, as the man page's source.");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

QString HelpWithManual(const QString& helpText, Manual manual)
{
    QString text = helpText;
    for (const ManualSection& section : manual) {
        if (section.inHelp) {
            // Giving arg() both texts at once fills both places in one pass, so a "%2" inside a
            // heading stays as written.
            text += QString("\n%1:\n%2\n").arg(section.heading, section.text);
        }
    }
    return text;
}

QString ManualText(const QString& helpText, Manual manual)
{
    QString text = helpText;
    for (const ManualSection& section : manual) {
        text += QString("\n*%1*\n\n%2\n").arg(section.heading, section.text);
    }
    return text;
}

}  // namespace zentrik
