// The blocking pause of the user-interface thread: the gate sequence holds the screen with it.
#pragma once

class Pause
{
public:
    virtual ~Pause() = default;
    virtual void pause(int milliseconds) = 0;
};

class BlockingPause : public Pause
{
public:
    void pause(int milliseconds) override;
};
