#include "model/SavedForm.h"
#include "support/EarlierBase64.h"
#include "support/LetterByLetterBase64.h"

#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fast decoder answers every text as the letter-by-letter rules and the earlier decoder
// do: the same bytes, or the same refusal.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto decoded = SavedForm::parseBase64(text);
    check(decoded == letterByLetterBase64(text), "the decoder follows the letter-by-letter rules");
    check(decoded == earlierBase64(text), "the decoder answers as the earlier one");
    return 0;
}
