#pragma once
#include "platform/base/Errors.h"

// An error of the report layer: a template, a report file or an export
// target that is not right. The code is "Error RPT n".
class EReportError : public EQuivaneError
{
public:
    EReportError(int number, const QString &text)
        : EQuivaneError(QStringLiteral("Error RPT %1").arg(number), text), m_number(number)
    {
    }
    int number() const { return m_number; }

private:
    int m_number;
};

// The numbers of the report errors.
namespace ReportError {
enum : int
{
    TemplateUnreadable = 1, // the template file cannot be read
    FastReportTemplate = 2, // a FastReport .fr3 file, not ours
    NotATemplate = 3,       // not our XML
    UnknownBand = 4,        // an element that names no band kind
    UnknownObject = 5,      // an element that names no object kind
    BadValue = 6,           // an attribute value that is not valid
    UnknownDataSet = 7,     // a band or object names a dataset the report does not have
    UnknownField = 8,       // an object names a field its dataset does not have
    UnknownVariable = 9,    // an expression names a variable the report does not have
    BadVariableValue = 10,  // a variable set to a text that is no value
    ForeignReportFile = 11, // a prepared-report file that is not ours
    DamagedReportFile = 12, // a prepared-report file that is truncated or damaged
    ExportNotWritten = 13,  // an export target that cannot be written
    UnknownExportFormat = 14,
    ReportFileUnreadable = 15,
    PrintFailed = 16,
    TemplateNotWritten = 17,
    BadExpression = 18, // a calculation in a text that does not parse
};
}
