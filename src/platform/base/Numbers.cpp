#include "platform/base/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace amorella {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The longest prefix of text (after blanks) that spells a number.
struct Scan
{
    std::size_t end = 0; // one past the number
    bool negative = false;
    std::size_t mantissaBegin = 0; // after the sign
    std::size_t pointAt = std::string_view::npos;
    std::size_t mantissaEnd = 0; // the exponent, if any, starts here
    bool found = false;
};

Scan ScanNumber(std::string_view text)
{
    Scan s;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    s.end = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        s.negative = text[i] == '-';
        ++i;
    }
    s.mantissaBegin = i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        s.pointAt = i++;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return s;
    s.found = true;
    s.mantissaEnd = s.end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t expDigits = j;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        if (j > expDigits) // "1e" and "1e+" stop before the 'e'
            s.end = j;
    }
    return s;
}

// When from_chars reports the value out of range, whether it was too big rather than too
// small: the decimal place of the first significant digit, moved by the exponent.
bool Overflows(std::string_view text, const Scan &s)
{
    const std::size_t point = s.pointAt == std::string_view::npos ? s.mantissaEnd : s.pointAt;
    long long magnitude = 0;
    for (std::size_t i = s.mantissaBegin; i < s.mantissaEnd; ++i) {
        if (text[i] == '.' || text[i] == '0')
            continue;
        magnitude =
            i < point ? static_cast<long long>(point - i - 1) : -static_cast<long long>(i - point);
        break;
    }
    long long exponent = 0;
    bool negativeExp = false;
    for (std::size_t i = s.mantissaEnd + 1; i < s.end; ++i) {
        if (text[i] == '-')
            negativeExp = true;
        else if (IsDigit(text[i]) && exponent < 1000000000)
            exponent = exponent * 10 + (text[i] - '0');
    }
    return magnitude + (negativeExp ? -exponent : exponent) > 0;
}

} // namespace

double ReadNumber(std::string_view text)
{
    const Scan s = ScanNumber(text);
    if (!s.found)
        return 0;
    // from_chars does not look at the locale (Qt sets one) and takes no leading '+'.
    const char *first = text.data() + s.mantissaBegin;
    const char *last = text.data() + s.end;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        value = Overflows(text, s) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc() || ptr != last)
        value = 0; // cannot happen for a scanned number; stay safe regardless
    return s.negative ? -value : value;
}

bool IsNumber(std::string_view text)
{
    const Scan s = ScanNumber(text);
    if (!s.found)
        return false;
    for (std::size_t i = s.end; i < text.size(); ++i) {
        if (!IsBlank(text[i]))
            return false;
    }
    return true;
}

int16_t RoundToInt16(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 32767)
        return 32767;
    if (v <= -32768)
        return -32768;
    // Done by hand rather than with rint, which follows whatever rounding mode is set.
    const double low = std::floor(v);
    const double fraction = v - low; // exact for values this small
    auto result = static_cast<int32_t>(low);
    if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0))
        ++result;
    return static_cast<int16_t>(result);
}

int32_t Int(double v)
{
    if (std::isnan(v))
        return 0;
    const double low = std::floor(v);
    if (low >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (low <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(low);
}

} // namespace amorella
