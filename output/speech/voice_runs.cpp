#include "output/speech/voice_runs.h"

#include <algorithm>

namespace output {
namespace {

enum class Script { Neutral, Arabic, Other };

Script classify(char32_t c) {
    const QChar::Script script = QChar::script(c);
    // Arabic-Indic digits belong to the Arabic script and only the Arabic voice reads them.
    if (script == QChar::Script_Arabic && (QChar::isLetter(c) || QChar::isDigit(c)))
        return Script::Arabic;
    // Letters shared by all scripts (such as the tatweel) and combining marks follow their neighbours.
    if (QChar::isLetter(c) && script != QChar::Script_Common && script != QChar::Script_Inherited &&
        script != QChar::Script_Unknown)
        return Script::Other;
    return Script::Neutral;
}

QString voiceOf(Script script) {
    return script == Script::Arabic ? QStringLiteral("ar") : QStringLiteral("en");
}

} // namespace

std::vector<VoiceRun> splitByScript(const QString& text) {
    std::vector<VoiceRun> runs;
    if (text.isEmpty())
        return runs;

    Script current = Script::Neutral;
    qsizetype runStart = 0;
    // Just past the last line break since the current run's last letter, or -1.
    qsizetype afterLastBreak = -1;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const Script script = classify(c);
        if (script == Script::Neutral) {
            if (c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028)
                afterLastBreak = i + width;
        } else {
            if (current == Script::Neutral) {
                current = script;
            } else if (script != current) {
                const qsizetype cut = afterLastBreak > runStart ? afterLastBreak : i;
                runs.push_back({voiceOf(current), text.mid(runStart, cut - runStart)});
                runStart = cut;
                current = script;
            }
            afterLastBreak = -1;
        }
        i += width;
    }
    runs.push_back({voiceOf(current == Script::Neutral ? Script::Other : current), text.mid(runStart)});
    return runs;
}

bool isBlankForSpeech(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 32; });
}

} // namespace output
