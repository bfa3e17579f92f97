#pragma once
// What the root shows first: the splash screen until start-up reports that it
// is done, then the tab navigation for the rest of the run. The splash gives
// way 500 ms after the initialised flag turns true, at once when the check at
// 2 s finds it true already, or at the 8 s deadline, which also reports that
// start-up took too long. Once gone, the splash never comes back.
#include "common/clock.h"
#include "providers/cell_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace mv {

class AppInitializer : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    /// True while the splash screen is shown; false for good once it gave way.
    Q_PROPERTY(bool splashShown READ splashShown NOTIFY splashShownChanged)

public:
    static constexpr std::chrono::milliseconds kReadyDelay{500};
    static constexpr std::chrono::milliseconds kCheckAfter{2000};
    static constexpr std::chrono::milliseconds kDeadline{8000};

    explicit AppInitializer(QObject *parent = nullptr, CellContainer *container = nullptr);
    ~AppInitializer() override;

    bool splashShown() const { return m_splashShown; }

Q_SIGNALS:
    void splashShownChanged();

private:
    void onInitialised(bool initialised);
    void checkInitialization();
    void onDeadline();
    void hideSplash();

    bool m_splashShown = true;
    bool m_initialised = false;
    bool m_seenInitial = false;
    TimerHandle m_readyTimer;
    TimerHandle m_checkTimer;
    TimerHandle m_deadlineTimer;
};

} // namespace mv
