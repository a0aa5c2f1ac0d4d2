#pragma once

#include "domain/models/listening_paper.h"
#include "domain/models/listening_tests_metadata.h"

#include <qcoro/qcorotask.h>

namespace marlevo {

// A module's papers: its catalogue, and each paper by display id.
// Failures throw (std::runtime_error or FormatError) with the reason.
class ListeningRepository {
public:
    virtual ~ListeningRepository() = default;

    virtual QCoro::Task<ListeningTestsMetadata> loadMetadata() = 0;
    virtual QCoro::Task<ListeningPaper> loadPaper(QString displayId) = 0;
};

} // namespace marlevo
