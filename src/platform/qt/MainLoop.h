#pragma once

// The program's main event loop, as far as code running inside it needs to know: the level
// it runs at. Before the program enters it (start-up, whose alerts run loops of their own)
// and after it has ended (the quit steps), no loop is the main one; inside it, the first is.
class MainLoop {
public:
    static MainLoop& shared();

    // Runs the application's event loop until the application is told to exit; answers the
    // exit code.
    int exec();
    // 1 while the main loop runs, 0 before and after.
    int level() const { return m_running ? 1 : 0; }
    // Whether an event loop runs inside the main one now (a modal alert's, a menu's), or,
    // outside the main loop, any event loop at all.
    bool nestedLoopRunning() const;

private:
    bool m_running = false;
};
