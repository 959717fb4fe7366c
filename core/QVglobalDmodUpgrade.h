#pragma once
// The schema upgrade of TQVglobalDmod (its methods are declared in
// QVglobalDmod.h): the ordered statement list and the helpers it uses.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The schema script db/quivane.sql as built into the program.
const QString &SchemaScript();
// The CREATE PROCEDURE / CREATE TRIGGER statements of the script, each as the
// script has it (without the terminator), keyed by the object's name.
struct TSchemaBlock
{
    QString name;
    QString statement;
};
QList<TSchemaBlock> SchemaScriptProcedures();
QList<TSchemaBlock> SchemaScriptTriggers();

// The UTF-8 bytes of text, cut at a character boundary to at most maxBytes.
QByteArray Utf8Prefix(const QString &text, int maxBytes);
