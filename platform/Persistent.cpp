/*
 * Copying is handed to the source's AssignTo, which here makes the target throw EConvertError; a
 * null source throws before it is dereferenced.
 */
#include "Classes.h"

void TPersistent::Assign(const TPersistent *Source) {
    if (Source == nullptr) AssignError(nullptr);
    Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent *Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent *Source) const {
    const std::string SourceName = Source != nullptr ? Source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + SourceName + " to a " + ClassName());
}
