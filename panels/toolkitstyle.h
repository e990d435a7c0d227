#pragma once

#include <QString>

// A style sheet as written for Qt 5, adapted to the toolkit the program runs on, so that
// both builds look the same. Qt 5 reads a numeric CSS font-weight N as its own weight
// N/8 (500 becomes DemiBold, drawn bold); Qt 6 takes N as it stands (500 is Medium,
// drawn regular by most fonts). On Qt 6 every numeric weight is replaced by the weight
// Qt 5 gave it; on Qt 5 the text is returned unchanged. Every style sheet the program
// sets passes through here.
QString toolkitStyleSheet(const QString& sheet);

class QWidget;
class QVariant;

// Sets a property that the style sheet selects on ("running", "tone") and has the widget
// take the rules that now apply; a property alone changes no look.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);
