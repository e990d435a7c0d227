#pragma once

#include "deviceprofile.h"

#include <QString>
#include <QVector>

// One allowed value or run of values of a setting, with the labels the range text gives
// its ends ("2(0.1s)" gives the value 2 and the label "0.1s").
struct RangePart
{
    double low = 0;
    double high = 0;
    QString lowLabel;
    QString highLabel;

    bool isSingle() const { return low == high; }
    bool operator==(const RangePart& o) const
    {
        return low == o.low && high == o.high && lowLabel == o.lowLabel && highLabel == o.highLabel;
    }
};

// What a setting's range text says the meter accepts. A text of none of the forms the
// profiles use gives an empty rule, which allows everything.
//   choices:   "0(关)、1(开)", "0(停止)/1(启动)/2(清零)", "1(开)/0(关)"
//   interval:  "0.001~9999", "0~359999 秒", "2(0.1s)~9(20s)", "0(8)~3(64)"
//   both:      "0(600V)~5(15V)、6(自动)"
// A remark after a comma (", 仅限5128A") or in a second pair of brackets ("(选项)") is
// kept apart and does not change the rule.
struct RangeRule
{
    QVector<RangePart> parts;
    QString suffix;    // unit or note after the last value: "秒", "见规约"
    QString remark;    // "仅限5128A", "选项"

    bool isEmpty() const { return parts.isEmpty(); }
    // Every part is one value: the setting is picked from a list.
    bool isChoices() const;
    bool allows(double value) const;
    // A choice that erases or clears ("清零"): writing it is a command, not a setting.
    bool offersClear() const;
};

RangeRule parseRangeRule(const QString& text);

// Settings that are commands or counters: a switch whose range offers a clear value, or
// the integration clock, which counts the seconds the meter has integrated. A settings
// file never puts a value into them; they are written only when the operator edits them.
bool isCommandOrCounter(const RegisterDef& def);
