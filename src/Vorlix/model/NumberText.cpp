#include "Vorlix/model/NumberText.h"

#include <array>
#include <charconv>

namespace vorlix {

QString NumberText::fixed(double value, int decimals) {
    // to_chars never looks at the C locale, and rounds as printf does.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return QStringLiteral("--");
    }
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

} // namespace vorlix
