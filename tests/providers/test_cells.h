#pragma once
// Cells over a small record of the tests' own, mirrored the way the
// application's cells mirror the configuration and the runtime record.
#include "providers/cell_container.h"
#include "providers/state_records.h"

#include <map>
#include <vector>

namespace mv::test {

struct Sample {
    int count = 0;
    QString text;
    double ratio = 0;
    bool flag = false;
    std::vector<QString> items;
    bool operator==(const Sample &) const = default;
};

/// The tests' global record: replaced whole on every write, like the app's.
struct SampleStore {
    Sample record;
    std::map<QString, int> entries;
    int writes = 0;
};
inline SampleStore sampleStore;

/// Fresh application records for one test, as start-up builds them.
struct RecordsScope {
    RecordsScope() {
        stateRecords() = StateRecords();
        stateRecords().appState = AppState::initial(Brightness::light, 14);
    }
    ~RecordsScope() { stateRecords() = StateRecords(); }
};

inline void resetSampleStore() {
    sampleStore = SampleStore();
}

template<class T, T Sample::*Field> class SampleField : public MirrorNotifier<T> {
public:
    T build() override { return sampleStore.record.*Field; }

protected:
    void onUpdate(const T &value) override {
        Sample copy = sampleStore.record;
        copy.*Field = value;
        sampleStore.record = copy;
        ++sampleStore.writes;
    }
};

using CountNotifier = SampleField<int, &Sample::count>;
using TextNotifier = SampleField<QString, &Sample::text>;
using RatioNotifier = SampleField<double, &Sample::ratio>;
using FlagNotifier = SampleField<bool, &Sample::flag>;
using ItemsNotifier = SampleField<std::vector<QString>, &Sample::items>;

/// One entry of the `entries` map per argument.
class EntryNotifier : public MirrorNotifier<int> {
public:
    int build() override {
        auto it = sampleStore.entries.find(arg<QString>());
        return it == sampleStore.entries.end() ? 0 : it->second;
    }

protected:
    void onUpdate(const int &value) override {
        auto copy = sampleStore.entries;
        copy[arg<QString>()] = value;
        sampleStore.entries = copy;
        ++sampleStore.writes;
    }
};

inline const auto countProvider = notifierCell<CountNotifier>(QStringLiteral("countProvider"));
inline const auto textProvider = notifierCell<TextNotifier>(QStringLiteral("textProvider"));
inline const auto ratioProvider = notifierCell<RatioNotifier>(QStringLiteral("ratioProvider"));
inline const auto flagProvider = notifierCell<FlagNotifier>(QStringLiteral("flagProvider"));
inline const auto itemsProvider = notifierCell<ItemsNotifier>(QStringLiteral("itemsProvider"));
inline const NotifierFamily<EntryNotifier, QString> entryProvider(QStringLiteral("entryProvider"));

} // namespace mv::test
