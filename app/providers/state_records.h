#pragma once
// The two records the state cells mirror: the persisted configuration and the
// runtime state, with what start-up learns of the system's colours. There is
// one set per process; the global state of the application owns it, and the
// start-up code fills it before any state cell exists.
//
// The records are values. A cell writes one field of them; whoever copied a
// record earlier keeps its copy unchanged, exactly as if the record had been
// replaced by a copy with that field new. The one exception is the delay
// table: a result changes its entry in place, so every copy of the record
// sees it (each copy's handle still tells which version it was taken at).
#include "common/service_slot.h"
#include "models/app_state.h"
#include "models/config.h"
#include "models/setup_state.h"

#include <QColor>

#include <map>
#include <optional>

namespace mv {

struct StateRecords {
    /// Used when the system gives no accent colour.
    static inline const QColor kFallbackAccent = QColor(216, 192, 195);

    Config config;
    AppState appState;
    /// The system accent colour stored by start-up.
    QColor accentColor = kFallbackAccent;
    /// Primary colour of the system's dynamic palette per brightness; empty
    /// when the platform has no dynamic palette.
    std::map<Brightness, QColor> corePalette;
};

/// The application context's records.
StateRecords &stateRecords();
MV_SERVICE_SLOT(StateRecords);

/// What one core setup of `profileId` is built from, read from the current
/// configuration. Never fails: an unknown id gives a snapshot without the
/// profile's fields and with the standard overwrite type.
SetupState setupStateFor(const Config &config, const QString &profileId);

} // namespace mv
