#include "recorder/station/PauseCodes.h"

#include <algorithm>

std::optional<PauseCodes::Code> PauseCodes::parse(const QString& text)
{
    const QString keyed = text.trimmed().toUpper();
    if (keyed.isEmpty() || std::size_t(keyed.size()) > kMaxLength)
        return std::nullopt;
    Code code;
    for (const QChar c : keyed) {
        const char digit = c.toLatin1();
        const bool allowed
            = (digit >= '0' && digit <= '9') || digit == '*' || digit == '#' || (digit >= 'A' && digit <= 'D');
        if (!allowed)
            return std::nullopt;
        code.digits[code.length++] = digit;
    }
    return code;
}

bool PauseCodes::usable(const QString& pause, const QString& resume)
{
    const std::optional<Code> p = parse(pause);
    const std::optional<Code> r = parse(resume);
    if (!p || !r)
        return false;
    const auto isEndOf = [](const Code& shorter, const Code& longer) {
        return shorter.length <= longer.length
            && std::equal(shorter.digits.begin(), shorter.digits.begin() + std::ptrdiff_t(shorter.length),
                longer.digits.begin() + std::ptrdiff_t(longer.length - shorter.length));
    };
    return !isEndOf(*p, *r) && !isEndOf(*r, *p);
}

void PauseCodes::setCodes(bool on, const Code& pause, const Code& resume)
{
    m_on = on && pause.length > 0 && resume.length > 0;
    m_pause = pause;
    m_resume = resume;
    m_count = 0;
}

bool PauseCodes::endsWith(const Code& code) const
{
    if (code.length == 0 || code.length > m_count)
        return false;
    for (std::size_t i = 0; i < code.length; ++i) {
        if (m_heard[m_count - code.length + i].digit != code.digits[i])
            return false;
    }
    return true;
}

PauseCodes::Match PauseCodes::add(char digit, std::int64_t startMs, std::int64_t endMs)
{
    if (!m_on)
        return {};
    // A digit keyed long after the last one begins afresh.
    if (m_count > 0 && startMs - m_heard[m_count - 1].endMs > kMaxGapMs)
        m_count = 0;
    if (m_count == kMaxLength) {
        std::move(m_heard.begin() + 1, m_heard.end(), m_heard.begin());
        --m_count;
    }
    m_heard[m_count++] = { char(digit >= 'a' && digit <= 'd' ? digit - 'a' + 'A' : digit), startMs, endMs };
    for (const auto& [code, action] :
        { std::pair { &m_pause, Action::Pause }, std::pair { &m_resume, Action::Resume } }) {
        if (!endsWith(*code))
            continue;
        const Match match { action, m_heard[m_count - code->length].startMs, endMs };
        m_count = 0;
        return match;
    }
    return {};
}
