#include "platform/GlobalScaleFactor.h"

#include <QtGui/private/qhighdpiscaling_p.h>

namespace GlobalScaleFactor {

void set(double factor)
{
    QHighDpiScaling::setGlobalFactor(factor);
}

} // namespace GlobalScaleFactor
