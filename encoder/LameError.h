// The exception of the encoding run: a message only.
#pragma once

#include "SysUtils.h"

class ELameError : public Exception {
public:
    using Exception::Exception;
};
