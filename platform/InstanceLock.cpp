/*
 * Opens the settings folder and takes an exclusive flock on its descriptor, which stays open until
 * the destructor closes it; on Windows no lock is taken.
 */
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <utility>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

InstanceLock::InstanceLock(QString folder) : m_folder(std::move(folder)) {}

InstanceLock::~InstanceLock()
{
#ifndef _WIN32
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
}

InstanceLock::Outcome InstanceLock::acquire()
{
#ifdef _WIN32
    return Outcome::NotPossible;
#else
    QDir().mkpath(m_folder);
    const int descriptor =
        ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return Outcome::NotPossible;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close, which may overwrite it.
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? Outcome::HeldByAnother : Outcome::NotPossible;
    }
    // Stored only once locked; after a failed first attempt it stays -1 and the destructor closes
    // nothing.
    m_descriptor = descriptor;
    return Outcome::Held;
#endif
}
