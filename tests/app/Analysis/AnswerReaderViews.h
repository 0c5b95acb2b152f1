#pragma once

// Everything a reader may make of a stored answer: the text itself, and the
// text after each way the readers take out its hidden comments. A checked
// answer must carry no unchecked reference in any of them.

#include <string>
#include <vector>

#include "app/Analysis/AnalysisAnswerParsers.h"
#include "app/Analysis/EvidenceReference.h"
#include "platform/Regex.h"

namespace ZurevEdaveTest {

inline std::vector<std::string> answerReaderViews(const std::string &text) {
    static const ZurevEdavePlatform::Regex evidenceComment(ZurevEdaveMac::EvidenceReference::evidenceCommentPattern);
    namespace Digest = ZurevEdaveMac::AnalysisDigestParser;
    const std::string withoutEvidence = evidenceComment.replaceAll(text, "");
    return {text,
            withoutEvidence,
            Digest::stripDigestComment(text),
            Digest::stripDigestComment(withoutEvidence),
            Digest::extract(text).cleanAnswer,
            Digest::fallbackHeadline(text),
            ZurevEdaveMac::EvidenceReference::readCheckedAnswer(text).prose};
}

}  // namespace ZurevEdaveTest
