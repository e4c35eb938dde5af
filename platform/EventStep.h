// One step of the event loop: handle what is pending, or wait for the next event.
#pragma once

class EventStep
{
public:
    virtual ~EventStep() = default;
    virtual void step() = 0;
};

class QtEventStep : public EventStep
{
public:
    void step() override;
};
