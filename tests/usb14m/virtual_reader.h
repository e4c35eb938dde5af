// The real PC/SC stack for the card-reader tests: a pcscd of the test's own, reached through a
// socket in a temporary folder so a system pcscd is left alone, with vsmartcard's virtual reader
// (vpcd) on free ports, and Kelvora's virtual card presented to the reader's first slot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

class VirtualReaderStack
{
public:
    // The one stack of this test process. The PC/SC client library reads its socket's name once,
    // at its first call, so the stack is made before any PC/SC call and kept to the end.
    static VirtualReaderStack& instance();

    // What of the stack is not installed on this machine, for a test to skip with; empty when
    // everything is.
    static std::string missingParts();

    ~VirtualReaderStack();

    // Starts pcscd with the virtual reader under `friendlyName`, in place of one already running,
    // and waits until pcscd lists it.
    // pcscd names the reader's two slots "<friendlyName> 00 00" and "<friendlyName> 00 01".
    ::testing::AssertionResult startPcscd(const std::string& friendlyName = "Virtual PCD");
    // Stops pcscd, and the card with it.
    void stopPcscd();

    // Starts tools/virtual_card/uid_card.py with `cardArguments` on the first slot and waits
    // until pcscd sees the card.
    ::testing::AssertionResult presentCard(const std::vector<std::string>& cardArguments);
    // Stops the card's process and waits until pcscd sees the slot empty.
    ::testing::AssertionResult removeCard();

private:
    VirtualReaderStack();

    std::string firstSlotName() const { return m_friendlyName + " 00 00"; }
    std::vector<std::string> pcscdCommand() const;
    void writeReaderConfiguration() const;
    ::testing::AssertionResult waitForReader() const;
    ::testing::AssertionResult waitForCardState(unsigned long wantedState) const;
    std::string logOf(const std::string& path) const;

    std::string m_folder;
    std::string m_socketPath;
    int m_firstPort = 0;
    bool m_privateRunFolder = false;
    std::string m_friendlyName;
    pid_t m_pcscd = -1;
    pid_t m_card = -1;
};
