#pragma once

#include "app/ask/values.h"

namespace app {

// The size of one request body before it is sent.
struct RequestSize {
    RequestForm form = RequestForm::Rows;
    int rows = 0;                 // rows sent (Rows) or groups of the summary (Summary)
    long long rowsInRange = 0;    // rows of the range: more than `rows` when the fetch limit cut them
    long long bytes = 0;          // of the whole body
    long long tokens = 0;         // of the whole body, in o200k_base
    bool tokensEstimated = false; // the service's model may count with another tokenizer
    [[nodiscard]] bool cut() const { return form == RequestForm::Rows && rowsInRange > rows; }
};

} // namespace app
