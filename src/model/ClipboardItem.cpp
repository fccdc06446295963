/*
 * Turns what a pasteboard offers into a clip, and gives that clip back as text, picture, title,
 * JSON or pasteboard contents. A capture gathers the entries, derives title and thumbnail from
 * them, then hashes them on creation; a clip read from storage keeps the hash it was saved with.
 * Text and pictures are looked for entry by entry in a fixed order of preference, and the first
 * that reads wins. Whether a picture decodes is remembered against the addresses of the entry
 * buffers, which titles then consult instead of decoding again.
 */
#include "model/ClipboardItem.h"

#include "model/HTMLReader.h"
#include "model/ImageScaling.h"
#include "model/RTFReader.h"
#include "model/TextDecoding.h"
#include "platform/StringCatalog.h"

#include <QMimeDatabase>
#include <QStringDecoder>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <xxhash.h>

#include <algorithm>
#include <bit>

namespace {

constexpr int maxTitleCharacters = 200;
constexpr int thumbnailSize = 64;

// Gives nothing both when the entry is absent and when `read` fails on it, so a caller can go on
// to the next format in either case.
std::optional<QString> entryText(PasteboardData const& data, QString const& type, auto read)
{
    auto it = data.find(type);
    if (it == data.end())
        return std::nullopt;
    return read(it->second);
}

// Where a UTF-8 text may be cut at or before `at` without splitting a character.
qsizetype characterStart(QByteArrayView bytes, qsizetype at)
{
    // Bytes of the form 10xxxxxx continue a character, and a UTF-8 character has at most three of
    // them. In the two bytes C3 A9 a cut at 1 moves back to 0. A position at the end, at zero or
    // below zero comes back unchanged, without a byte being read.
    auto const continuation = [&](qsizetype i) { return (uchar(bytes[i]) & 0xc0) == 0x80; };
    for (int back = 0; back < 3 && at > 0 && at < bytes.size() && continuation(at); ++back)
        --at;
    return at;
}

// Turns a count of decoded characters back into a count of source bytes, which holds only for
// valid UTF-8.
qsizetype utf8Length(QStringView text) { return text.toUtf8().size(); }

QString decodedUtf8(QByteArrayView bytes)
{
    // A leading U+FEFF is kept as a character. Were it skipped, the decoded text would stand for
    // fewer bytes than the piece holds, and the lengths computed from it would be wrong. No state
    // passes from one piece to the next, so pieces must be cut between characters.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The bytes of a valid UTF-8 text without the white space at its ends, found by decoding
// only the ends.
QByteArrayView trimmedUtf8(QByteArrayView bytes)
{
    constexpr qsizetype step = 4096;
    qsizetype begin = 0;
    // Goes on to another piece only while the last one was all white space. With 5000 spaces
    // before a letter, the first round moves `begin` to 4096 and the second to 5000. The cut moves
    // back three bytes at most, so each round advances.
    while (begin < bytes.size()) {
        auto const end = characterStart(bytes, std::min(bytes.size(), begin + step));
        auto const text = decodedUtf8(bytes.sliced(begin, end - begin));
        qsizetype spaces = 0;
        while (spaces < text.size() && text.at(spaces).isSpace())
            ++spaces;
        begin += utf8Length(text.first(spaces));
        if (spaces < text.size())
            break;
    }
    qsizetype end = bytes.size();
    while (end > begin) {
        // Near the front `end - step` falls below zero, and the maximum brings it back to `begin`.
        // A text of white space alone has `begin` at its end already, so this loop does not run
        // and the result is empty.
        auto const start = std::max(begin, characterStart(bytes, end - step));
        auto const text = decodedUtf8(bytes.sliced(start, end - start));
        qsizetype spaces = 0;
        while (spaces < text.size() && text.at(text.size() - 1 - spaces).isSpace())
            ++spaces;
        end -= utf8Length(text.last(spaces));
        if (spaces < text.size())
            break;
    }
    return bytes.sliced(begin, end - begin);
}

// The title of a UTF-8 text, decoding no more of it than the title needs: a text of hundreds
// of megabytes is not held a second time, twice as large, for 200 characters of it.
std::optional<QString> titleOfUtf8(QByteArray const& bytes)
{
    // The trimming and the byte counts rest on valid UTF-8. Other bytes give no title here, which
    // lets the capture try the RTF entry.
    if (!QByteArrayView(bytes).isValidUtf8())
        return std::nullopt;
    auto const trimmed = trimmedUtf8(bytes);
    // Starts with 16 KiB and doubles until the cut falls inside the window or the window covers
    // the whole text. Plain ASCII is settled in the first round, as 200 characters take 200 bytes;
    // long runs of combining marks can need more.
    for (qsizetype window = 16 << 10;; window *= 2) {
        auto const end = characterStart(trimmed, std::min(trimmed.size(), window));
        auto const text = decodedUtf8(trimmed.first(end));
        if (end == trimmed.size())
            return ClipboardItem::titleFromText(text);
        // A cut short of the window's end is where it would be in the whole text.
        auto const title = ClipboardItem::titleFromText(text, ClipboardItem::TitleEnd::open);
        // A title as long as the window means that no cut was found short of its end, so more text
        // is needed.
        if (title.size() < text.size())
            return title;
    }
}

std::optional<QString> readRTFD(QByteArray const& bytes)
{
    // A flat RTFD wrapper cannot be read here; an entry that holds plain RTF can.
    return RTFReader::plainText(bytes);
}

class Hasher {
public:
    // The state comes from the library's own allocator and must go back through its free function.
    // The reset has to come before the first update.
    Hasher() : m_state(XXH3_createState(), &XXH3_freeState) { XXH3_64bits_reset(m_state.get()); }

    void feed(QByteArray const& bytes) { XXH3_64bits_update(m_state.get(), bytes.constData(), size_t(bytes.size())); }
    void feedLength(qsizetype length)
    {
        // The length is written as eight bytes, lowest first, whatever the machine's byte order:
        // 258 becomes 02 01 and six zeros. The hash is saved with the clip, so it must come out
        // the same elsewhere.
        unsigned char le[8];
        auto value = static_cast<std::uint64_t>(length);
        for (int i = 0; i < 8; ++i)
            le[i] = static_cast<unsigned char>(value >> (8 * i));
        XXH3_64bits_update(m_state.get(), le, sizeof le);
    }
    // Keeps all 64 bits, so a digest with its top bit set becomes a negative number.
    std::int64_t digest() const { return std::bit_cast<std::int64_t>(std::uint64_t(XXH3_64bits_digest(m_state.get()))); }

private:
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> m_state;
};

}

std::shared_ptr<ClipboardItem> ClipboardItem::capture(Pasteboard& pasteboard)
{
    auto types = pasteboard.types();
    if (!types || types->isEmpty())
        return nullptr;
    std::vector<std::pair<QString, QByteArray>> entries;
    for (auto const& type : *types) {
        // A type whose bytes cannot be had is left out. If that leaves no entry, the other
        // overload returns nullptr, since its test also holds for an empty list.
        if (auto bytes = pasteboard.dataForType(type))
            entries.emplace_back(type, std::move(*bytes));
    }
    return capture(std::move(entries));
}

std::shared_ptr<ClipboardItem> ClipboardItem::capture(std::vector<std::pair<QString, QByteArray>> entries)
{
    // An owner that answers every type with nothing gave no copy.
    if (std::all_of(entries.begin(), entries.end(), [](auto const& e) { return e.second.isEmpty(); }))
        return nullptr;
    PasteboardData data;
    for (auto& [type, bytes] : entries)
        data[type] = std::move(bytes);

    // Plain text that is valid but blank still counts as found: the title stays empty and the RTF
    // is not read.
    QString title;
    if (auto text = entryText(data, PasteboardType::string, titleOfUtf8))
        title = std::move(*text);
    else if (auto rtf = entryText(data, PasteboardType::rtf, RTFReader::plainText))
        title = titleFromText(*rtf);

    std::optional<QByteArray> thumbnail;
    auto image = makeImage(data);
    if (image)
        thumbnail = ImageScaling::thumbnailPNGData(*image, thumbnailSize);

    // `data` is moved from here on, so the memo must be taken from the clip's own entries.
    auto clip = create(std::move(data), std::move(title), std::move(thumbnail));
    // The picture was just decoded: its title need not decode it again.
    clip->m_pictureMemo = PictureMemo{pictureMemoEntries(clip->pasteboardData), image.has_value()};
    return clip;
}

std::shared_ptr<ClipboardItem> ClipboardItem::create(PasteboardData data, QString menuTitle, std::optional<QByteArray> thumbnailData)
{
    // The hash needs a statement of its own. Within the call below, the order in which arguments
    // are evaluated is not fixed, and the entries could be moved away before they were hashed.
    auto hash = computeContentHash(data);
    return std::make_shared<ClipboardItem>(Token {}, QUuid::createUuid(), std::move(data), std::move(menuTitle),
        std::move(thumbnailData), hash, SavedForm::savableNow());
}

std::shared_ptr<ClipboardItem> ClipboardItem::restore(QUuid id, PasteboardData data, QString menuTitle,
    std::optional<QByteArray> thumbnailData, std::int64_t contentHash, QDateTime createdAt)
{
    // The stored hash is taken as given and not computed again from the entries.
    return std::make_shared<ClipboardItem>(Token {}, id, std::move(data), std::move(menuTitle), std::move(thumbnailData),
        contentHash, std::move(createdAt));
}

// Public so that make_shared can reach it, but the private Token leaves construction to the
// class's own functions.
ClipboardItem::ClipboardItem(Token, QUuid id, PasteboardData data, QString title, std::optional<QByteArray> thumbnail,
    std::int64_t hash, QDateTime created)
    : pasteboardData(std::move(data))
    , menuTitle(std::move(title))
    , thumbnailData(std::move(thumbnail))
    , contentHash(hash)
    , createdAt(std::move(created))
    , m_id(id)
{
}

QString ClipboardItem::titleFromText(QString const& text, TitleEnd textEnd)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (textEnd == TitleEnd::closed && end > begin && text.at(end - 1).isSpace())
        --end;
    // Lengths here are in UTF-16 units. A user-perceived character takes at least one, so a range
    // of 200 units or fewer needs no segmenting. An open text comes back with its leading white
    // space too, so that its size equals the input's and the caller can tell that nothing was cut.
    if (end - begin <= maxTitleCharacters)
        return textEnd == TitleEnd::open ? text : text.mid(begin, end - begin);

    // Only the trimmed range is segmented, and only as far as the cut.
    UErrorCode status = U_ZERO_ERROR;
    // The root locale makes the cut independent of the user's language. The iterator is built once
    // and cloned for each call, because setting a text and stepping through it change it.
    static std::unique_ptr<icu::BreakIterator> const prototype(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the cut falls back to 200 UTF-16 units.
    if (!prototype)
        return text.mid(begin, maxTitleCharacters);
    std::unique_ptr<icu::BreakIterator> breaks(prototype->clone());
    UText utext = UTEXT_INITIALIZER;
    // The iterator reads the string's buffer in place, so `text` must outlive it; offsets count
    // from `begin`.
    utext_openUChars(&utext, reinterpret_cast<UChar const*>(text.constData() + begin), end - begin, &status);
    breaks->setText(&utext, status);
    int32_t cut = breaks->first();
    // Each step passes one user-perceived character. For 300 letters each followed by a combining
    // accent, 600 units in all, the cut lands at 400.
    for (int i = 0; i < maxTitleCharacters && cut != icu::BreakIterator::DONE; ++i)
        cut = breaks->next();
    utext_close(&utext);
    // In an open text a boundary at the very end is no real one: what follows could still belong
    // to the last character.
    bool const whole = U_FAILURE(status) || cut == icu::BreakIterator::DONE || begin + cut >= end;
    if (whole)
        return textEnd == TitleEnd::open ? text : text.mid(begin, end - begin);
    return text.mid(begin, cut);
}

std::optional<QString> ClipboardItem::plainText() const
{
    auto it = pasteboardData.find(PasteboardType::string);
    // An entry of plain text that does not decode gives nothing; unlike bestPlainText(), this does
    // not go on to the RTF.
    if (it != pasteboardData.end())
        return TextDecoding::utf8(it->second);
    return entryText(pasteboardData, PasteboardType::rtf, RTFReader::plainText);
}

std::optional<QString> ClipboardItem::pasteboardString() const
{
    return entryText(pasteboardData, PasteboardType::string, TextDecoding::utf8);
}

std::optional<QString> ClipboardItem::bestPlainText() const
{
    // A format that decodes to an empty text ends the search as well, since only a missing result
    // passes on to the next.
    if (auto text = entryText(pasteboardData, PasteboardType::string, TextDecoding::utf8))
        return text;
    if (auto text = entryText(pasteboardData, PasteboardType::rtf, RTFReader::plainText))
        return text;
    if (auto text = entryText(pasteboardData, PasteboardType::rtfd, readRTFD))
        return text;
    return entryText(pasteboardData, PasteboardType::html, HTMLReader::plainText);
}

namespace {

// The title of a clip without a name or a text of its own asks whether it holds a picture.
template<class Pictured>
QString titleOf(ClipboardItem const& clip, Pictured pictured)
{
    // An empty custom name counts as none. `pictured` is called last, so a clip with a name or
    // title never has a picture decoded for it.
    if (clip.customName && !clip.customName->isEmpty())
        return *clip.customName;
    if (!clip.menuTitle.isEmpty())
        return clip.menuTitle;
    return pictured() ? localizedString(QStringLiteral("clip.imageTitle")) : localizedString(QStringLiteral("clip.defaultTitle"));
}

}

QString ClipboardItem::displayTitle() const
{
    return titleOf(*this, [this] { return containsImage(); });
}

QString ClipboardItem::knownDisplayTitle() const
{
    return titleOf(*this, [this] { return knownToContainImage().value_or(false); });
}

QStringList ClipboardItem::pasteboardTypes() const
{
    // The order is that of the map's keys, not the order in which the owner offered them.
    QStringList types;
    for (auto const& [type, _] : pasteboardData)
        types << type;
    return types;
}

QStringList const& ClipboardItem::imageTypes()
{
    // The order is the order of trial: with PNG and TIFF both present, the TIFF is decoded only if
    // the PNG does not.
    static QStringList const types {
        PasteboardType::png, QStringLiteral("public.png"), QStringLiteral("Apple PNG pasteboard type"),
        PasteboardType::tiff, QStringLiteral("public.tiff"), QStringLiteral("public.jpeg"),
        QStringLiteral("NeXT TIFF v4.0 pasteboard type"), QStringLiteral("com.compuserve.gif"),
        QStringLiteral("public.jpeg-2000"), QStringLiteral("com.microsoft.bmp"), QStringLiteral("com.apple.icns"),
        QStringLiteral("com.apple.pict"), QStringLiteral("Apple PICT pasteboard type"),
        // The MIME names X11 owners offer.
        QStringLiteral("image/jpeg"), QStringLiteral("image/gif"), QStringLiteral("image/bmp"),
        QStringLiteral("image/x-bmp"), QStringLiteral("image/x-icns"), QStringLiteral("image/webp"),
        QStringLiteral("image/x-portable-pixmap"), QStringLiteral("image/x-portable-graymap"),
        QStringLiteral("image/x-portable-bitmap"), QStringLiteral("image/x-xpixmap"), QStringLiteral("image/x-tga"),
    };
    return types;
}

bool ClipboardItem::isImageType(QString const& type)
{
    static QMimeDatabase const database;
    // A name the MIME database knows is settled by its own name and its ancestors alone.
    // Identifiers of other systems, such as "public.png", are not valid there and go on to the
    // search for fragments.
    auto mime = database.mimeTypeForName(type);
    if (mime.isValid()) {
        if (mime.name().startsWith(QLatin1String("image/")))
            return true;
        auto ancestors = mime.allAncestors();
        return std::any_of(ancestors.begin(), ancestors.end(), [](QString const& a) { return a.startsWith(QLatin1String("image/")); });
    }
    static char const* const fragments[] = {"tiff", "png", "jpeg", "jpg", "gif", "bmp", "icns", "pict", "quicktime image"};
    // Lower case lets "Apple PNG pasteboard type" match "png". A match only makes the entry worth
    // trying; decoding decides.
    auto lower = type.toLower();
    return std::any_of(std::begin(fragments), std::end(fragments), [&](char const* f) { return lower.contains(QLatin1String(f)); });
}

namespace {

// The entries to try for a picture, in order: the known image types first, then every
// other entry named as an image.
template<typename Try>
auto firstImageEntry(PasteboardData const& data, Try attempt) -> decltype(attempt(QByteArray()))
{
    // Works for any result that tests as true or false, an image or a plain bool, and stops at the
    // first success, so later entries are not decoded.
    auto const& known = ClipboardItem::imageTypes();
    for (auto const& type : known) {
        auto it = data.find(type);
        if (it != data.end())
            if (auto result = attempt(it->second))
                return result;
    }
    for (auto const& [type, bytes] : data) {
        // Known types were tried above; skipping them keeps an entry that failed from being
        // decoded twice.
        if (!known.contains(type) && ClipboardItem::isImageType(type))
            if (auto result = attempt(bytes))
                return result;
    }
    return {};
}

}

std::optional<QImage> ClipboardItem::makeImage(PasteboardData const& data)
{
    return firstImageEntry(data, ImageScaling::decode);
}

std::vector<ClipboardItem::PictureMemo::Entry> ClipboardItem::pictureMemoEntries(PasteboardData const& data)
{
    // Records addresses and sizes, not contents, so comparing costs a few words per entry even for
    // large pictures. Copies of the map share their buffers and so compare equal, which lets a
    // decision made on a copy count for the clip. The pointers own nothing and serve for
    // comparison only.
    std::vector<PictureMemo::Entry> entries;
    entries.reserve(data.size());
    for (auto const& [type, bytes] : data)
        entries.push_back({type.constData(), bytes.constData(), bytes.size()});
    return entries;
}

bool ClipboardItem::entriesContainImage(PasteboardData const& entries)
{
    // Keeps only the yes or no; each decoded image is dropped at once.
    return firstImageEntry(entries, [](QByteArray const& bytes) { return ImageScaling::decode(bytes).has_value(); });
}

std::optional<bool> ClipboardItem::knownToContainImage() const
{
    // Entries replaced since the decision no longer match, so an old answer counts as unknown.
    if (m_pictureMemo && m_pictureMemo->entries == pictureMemoEntries(pasteboardData))
        return m_pictureMemo->decodes;
    return std::nullopt;
}

void ClipboardItem::rememberContainsImage(PasteboardData const& decidedFor, bool decodes) const
{
    // A decision that arrives after the entries were replaced is dropped. This writes the memo
    // without a lock, const or not, so it must not run while another thread uses the same clip's
    // memo.
    auto entries = pictureMemoEntries(decidedFor);
    if (entries == pictureMemoEntries(pasteboardData))
        m_pictureMemo = PictureMemo{std::move(entries), decodes};
}

bool ClipboardItem::containsImage() const
{
    // Menus ask for titles of whole lists, so the answer is decoded once and kept for as long
    // as the entries are the same buffers (entries change only by being replaced).
    if (auto known = knownToContainImage())
        return *known;
    // The entries are compared with themselves here, so the memo is sure to be set for the next
    // line.
    rememberContainsImage(pasteboardData, entriesContainImage(pasteboardData));
    return m_pictureMemo->decodes;
}

std::int64_t ClipboardItem::computeContentHash(PasteboardData const& data)
{
    Hasher hasher;
    bool hashedAny = false;
    // When one of these four is present, all other entries are left out: the same text copied with
    // different HTML gets the same hash. The order and the names are part of the result, so
    // changing them would part new hashes from saved ones.
    for (auto const* type : {&PasteboardType::string, &PasteboardType::rtf, &PasteboardType::tiff, &PasteboardType::png}) {
        auto it = data.find(*type);
        if (it == data.end())
            continue;
        // The type's name goes in too, so equal bytes under two types hash differently.
        hasher.feed(type->toUtf8());
        hasher.feed(it->second);
        hashedAny = true;
    }
    if (!hashedAny) {
        // Without text or picture, every entry counts (length-framed), so copies of two
        // different files are not taken for the same content.
        for (auto const& [type, bytes] : data) {
            auto name = type.toUtf8();
            // Without the lengths, type "ab" with bytes "c" and type "a" with bytes "bc" would
            // both feed "abc".
            hasher.feedLength(name.size());
            hasher.feed(name);
            hasher.feedLength(bytes.size());
            hasher.feed(bytes);
        }
    }
    return hasher.digest();
}

void ClipboardItem::writeToPasteboard(Pasteboard& pasteboard, bool plainTextOnly) const
{
    // The old contents go first, so a plain-text write for a clip without text leaves the
    // pasteboard empty.
    pasteboard.clearContents();
    if (!plainTextOnly) {
        pasteboard.declareTypes(pasteboardTypes());
        for (auto const& [type, bytes] : pasteboardData)
            pasteboard.setData(bytes, type);
        return;
    }
    auto text = bestPlainText();
    if (text && !text->isEmpty())
        pasteboard.setString(*text, PasteboardType::string);
}

bool ClipboardItem::writeType(QString const& type, Pasteboard& pasteboard) const
{
    // Looked up before anything is cleared, so an absent type leaves the pasteboard as it was.
    auto it = pasteboardData.find(type);
    if (it == pasteboardData.end())
        return false;
    pasteboard.clearContents();
    pasteboard.declareTypes({type});
    return pasteboard.setData(it->second, type);
}

std::vector<std::pair<QByteArray, QByteArray const*>> ClipboardItem::sortedEntries() const
{
    // The pointers lead into the clip's own map and hold only while its entries are unchanged.
    std::vector<std::pair<QByteArray, QByteArray const*>> entries;
    entries.reserve(pasteboardData.size());
    for (auto const& [type, bytes] : pasteboardData)
        entries.emplace_back(type.toUtf8(), &bytes);
    // The map orders names by UTF-16 units, which differs from UTF-8 byte order for characters
    // beyond U+FFFF, so the names are sorted again as bytes.
    std::sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    return entries;
}

std::shared_ptr<ClipboardItem> ClipboardItem::fromJSON(rapidjson::Value const& object)
{
    using namespace SavedForm;
    constexpr char const* what = "clip";
    requireObject(object, what);

    auto id = readUUID(requiredMember(object, "id", what), "id", what);
    auto const& entries = requiredMember(object, "pasteboardData", what);
    if (!entries.IsObject())
        throw SavedFormError(QStringLiteral("clip: \"pasteboardData\" is not an object"));
    PasteboardData data;
    for (auto it = entries.MemberBegin(); it != entries.MemberEnd(); ++it) {
        // The explicit length keeps a name that contains a null character whole. A name that
        // occurs twice keeps the later bytes.
        auto type = QString::fromUtf8(it->name.GetString(), it->name.GetStringLength());
        data[type] = readBase64(it->value, "pasteboardData", what);
    }
    auto title = readString(requiredMember(object, "menuTitle", what), "menuTitle", what);
    std::optional<QByteArray> thumbnail;
    // This key and "customName" are written only when set, so their absence is no error.
    if (auto const* value = optionalMember(object, "thumbnailData"))
        thumbnail = readBase64(*value, "thumbnailData", what);
    auto hotkeyID = readInt64(requiredMember(object, "hotkeyID", what), "hotkeyID", what);
    auto locked = readBool(requiredMember(object, "isLocked", what), "isLocked", what);
    auto hash = readInt64(requiredMember(object, "contentHash", what), "contentHash", what);
    auto created = readDate(requiredMember(object, "createdAt", what), "createdAt", what);
    std::optional<QString> customName;
    if (auto const* value = optionalMember(object, "customName"))
        customName = readString(*value, "customName", what);

    // Built only after every field has read, so a failure leaves no half-filled clip. The picture
    // memo starts empty, and the first question about a picture decodes it.
    auto clip = restore(id, std::move(data), std::move(title), std::move(thumbnail), hash, std::move(created));
    clip->hotkeyID = hotkeyID;
    clip->isLocked = locked;
    clip->customName = std::move(customName);
    return clip;
}
