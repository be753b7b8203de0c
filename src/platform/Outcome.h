#pragma once
// What a fallible call of the store, the vault or an engine returns: success, or the outcome
// text a user may read and the kind of failure, so a caller can tell a refusal it shows from a
// fault it reports without parsing the text. The value must be looked at ([[nodiscard]]).
#include "platform/CodePage.h"

#include <utility>

namespace norvik {

struct [[nodiscard]] Outcome {
    enum class Kind {
        Ok,
        Refused,      // the input or the state does not allow it (bad name, exists, not open)
        NotFound,     // what was named is not there
        WrongKey,     // a password or key that does not open it
        Conflict,     // someone else changed or holds the file
        Damaged,      // what was read is not what was written
        WriteFailed,  // the disk refused: nothing of the change stays
    };

    Kind kind = Kind::Ok;
    Text text;  // "" after success

    static Outcome success() { return {}; }
    static Outcome failure(Kind kind, Text text) { return {kind, std::move(text)}; }

    bool ok() const { return kind == Kind::Ok; }
    explicit operator bool() const { return ok(); }
};

}  // namespace norvik
