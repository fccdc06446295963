#include "model/HTMLReader.h"

#include "model/TextDecoding.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace {

// A document that never fetches anything: the default one opens any local file a page
// names (a style sheet or an image), which outside HTML must not be able to do.
class ResourcelessDocument final : public QTextDocument {
public:
    ResourcelessDocument()
    {
        setResourceProvider([](QUrl const&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, QUrl const&) override { return {}; }
};

std::optional<QString> decodeStrictly(QByteArray const& bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The charset a meta tag names, for the encodings Qt itself does not know.
QByteArray metaCharset(QByteArray const& html)
{
    static QRegularExpression const pattern(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    auto match = pattern.match(QString::fromLatin1(html.left(1024)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

std::optional<QString> decodeHTML(QByteArray const& html)
{
    if (auto encoding = QStringConverter::encodingForHtml(html))
        return decodeStrictly(html, *encoding);
    auto charset = metaCharset(html);
    if (charset.isEmpty())
        return std::nullopt;
    return TextDecoding::strictly(html, charset.constData());
}

}

std::optional<QString> HTMLReader::plainText(QByteArray const& html)
{
    auto source = decodeHTML(html);
    if (!source)
        return std::nullopt;
    ResourcelessDocument document;
    document.setHtml(*source);
    // Images stand in the text as object-replacement marks, which are no text to paste.
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter);
}
