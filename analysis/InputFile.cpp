#include "InputFile.h"

#include "Texts.h"

std::string InputFile::ReadErrorText(std::error_code error) const
{
    return what_.empty() ? FileErrorText("read", path_, error) : ErrorText("read", what_, ReasonText(error));
}
