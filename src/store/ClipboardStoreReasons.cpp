/*
 * Turns a failure into one line of text, made of a headline, the error's description and, for an
 * error that concerns a file, that file in brackets, and prints it to stdout. The parts are joined
 * first and escaped last, so a line break in one of them cannot split the line.
 */
#include "store/ClipboardStore.h"

#include "model/FileConcern.h"

#include <cstdio>

namespace {

QString fileConcerned(std::exception_ptr error)
{
    try {
        // Rethrowing reveals the type behind the pointer. Null or another type gives an empty
        // string, which reasonLine takes as no file.
        if (error)
            std::rethrow_exception(error);
    } catch (FileConcern const& concern) {
        return concern.file();
    } catch (...) {
    }
    return {};
}

// Line breaks and other controls (a file name may hold them) are written as escapes, so
// that one reason stays one line.
QString oneLine(QString const& text)
{
    QString line;
    line.reserve(text.size());
    for (auto c : text) {
        auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

}

QString ClipboardStore::reasonLine(QString const& headline, std::exception_ptr error)
{
    auto line = headline + QStringLiteral(": ") + localizedDescription(error);
    if (auto file = fileConcerned(error); !file.isEmpty())
        line += QStringLiteral(" (") + file + QLatin1Char(')');
    return oneLine(line);
}

void ClipboardStore::printReason(QString const& headline, std::exception_ptr error)
{
    std::puts(reasonLine(headline, error).toUtf8().constData());
    std::fflush(stdout);
}
