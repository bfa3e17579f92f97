#pragma once
// A login-item service that records what it is asked and can refuse.
#include "platform/auto_launch.h"

#include <QList>

namespace mv::test {

class FakeLoginItems final : public LoginItemService {
public:
    bool enabled = false;
    bool refuse = false;
    QList<bool> sets;
    QCoro::Task<bool> isEnabled() override { co_return enabled; }
    QCoro::Task<bool> setEnabled(bool value) override {
        sets << value;
        if (refuse) co_return false;
        enabled = value;
        co_return true;
    }
};

} // namespace mv::test
