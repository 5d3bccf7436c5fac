// Text of a compiled help file as Qt text: UTF-8 where it is valid, else the Cyrillic
// Windows code page the older help compilers wrote.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

QString DecodeHelpText(const std::string &Bytes);
// A page: the charset its own markup declares, else as DecodeHelpText.
QString DecodeHelpPage(const std::string &Bytes);
