#pragma once
// A report previewer that runs the test's routine instead of a window; in use
// while it lives, the previous previewer back when it goes.
#include "platform/report/Report.h"

#include <functional>
#include <utility>

class TFakePreviewer : public IReportPreviewer
{
public:
    explicit TFakePreviewer(std::function<void(TReport &)> routine = {})
        : run(std::move(routine)), m_previous(TReport::Previewer())
    {
        TReport::SetPreviewer(this);
    }
    ~TFakePreviewer() override { TReport::SetPreviewer(m_previous); }
    TFakePreviewer(const TFakePreviewer &) = delete;
    TFakePreviewer &operator=(const TFakePreviewer &) = delete;

    void Preview(TReport &report) override
    {
        if (run) run(report);
    }

    std::function<void(TReport &)> run;

private:
    IReportPreviewer *m_previous;
};
