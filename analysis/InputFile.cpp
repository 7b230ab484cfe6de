/*
 * Throws a failed read as EReadError, naming what_ or else path_.
 */
#include "InputFile.h"

#include "Texts.h"

void InputFile::FailRead(std::error_code error) const
{
    throw EReadError(what_.empty() ? FileErrorText("read", path_, error) : ErrorText("read", what_, ReasonText(error)),
                     error);
}
