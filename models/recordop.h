#pragma once

// One planned step of the stored-record read.
struct RecordOp
{
    enum Kind { SwitchPage, ReadRange };

    Kind kind = SwitchPage;
    int page = 0;
    int recordCount = 0;     // records of the page to read
    int registerCount = 0;   // recordCount * registersPerRecord
    int offset = 0;          // registers from firstRecordRegister
    int count = 0;           // registers to read
};
