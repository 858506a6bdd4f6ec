// Fuzzes the readers of serialized tables and functions with arbitrary bytes: the table
// stream in both forms, then the same bytes as a function stream. What reads must encode and
// read back to the same tree, and its tables and functions are pushed into a VM, so that
// every function entry passes the chunk loader and verifier.
#include "io/dos/dos_commands_tables.h"
#include "io/dos/table_stream.h"
#include "vm/api.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool Same(const StreamValue &a, const StreamValue &b)
{
    if (a.kind != b.kind || a.bytes != b.bytes || a.pairs.size() != b.pairs.size()) return false;
    if (a.kind == StreamValue::Number && std::memcmp(&a.number, &b.number, sizeof a.number) != 0)
        return false;
    for (size_t i = 0; i < a.pairs.size(); ++i) {
        if (!Same(a.pairs[i].key, b.pairs[i].key) || !Same(a.pairs[i].value, b.pairs[i].value)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StreamValue table;
    MemorySource tableSource(data, size);
    bool tableRead = ReadTableStream(tableSource, &table) == 0;
    if (tableRead) {
        std::string again("VXT0", 4);
        if (EncodeTableRecords(table, &again) != 0) std::abort();
        StreamValue back;
        MemorySource backSource(again.data(), again.size());
        if (ReadTableStream(backSource, &back) != 0 || !Same(table, back)) std::abort();
    }
    std::string chunk;
    MemorySource functionSource(data, size);
    bool functionRead = ReadFunctionStream(functionSource, &chunk) == 0;
    if (!tableRead && !functionRead) return 0;
    VmState *state = VmOpen();
    if (state == nullptr) return 0;
    if (tableRead) PushStreamValue(state, table);
    lua_settop(state, 0);
    if (functionRead) VmLoadBuffer(state, chunk.data(), chunk.size(), "=fuzz");
    VmClose(state);
    return 0;
}
