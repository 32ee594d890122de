#!/usr/bin/env node
// Second independent reader of Access files for the engine's comparison tests.
//
// Prints what tools/accessdump prints, in the same normalised form, but read
// through the npm package mdb-reader, so the two can be compared value by value:
//   dump.mjs [--password PW] --tables FILE          user and linked table names, one a line
//   dump.mjs [--password PW] --columns FILE TABLE   name TAB type TAB size TAB precision TAB scale
//   dump.mjs [--password PW] --count FILE TABLE     number of live rows
//   dump.mjs [--password PW] FILE TABLE             rows as CSV
//   dump.mjs --serve SOCKET [--idle-exit SECONDS]    answers the above over a socket
// Relies on: mdb-reader (pinned in package.json), node 18 or later.
// Guarantees: output is UTF-8; CSV follows RFC 4180 with CRLF line ends, a
// NULL is an empty unquoted cell and an empty string is "". Numbers, dates,
// GUIDs and binary data are normalised as accessdump normalises them (see
// formatValue). Any failure exits 1 with the reason on stderr.
//
// Starting node costs far more than most answers, so a test run starts one
// server and every test asks it. On a Unix socket, a request is one line: a
// JSON object {"cwd": DIR, "args": [...]} with the arguments the command line
// would take (relative file names are taken from cwd); the answer is one line
// "STATUS OUTBYTES ERRBYTES", then the output, then the error text, and the
// connection closes. The answer is what the command line would have printed
// and its exit status. The server ends on SIGTERM, or after SECONDS without a
// request (600 unless given), so one left behind by a killed run goes away.
//
// Linked tables are followed to their target the way the engine does: the
// stored path first, else a file of the same name beside the linking file.

import { existsSync, readFileSync, unlinkSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import MDBReader from "mdb-reader";

// mdb-reader formats extended dates with local-time getters.
process.env.TZ = "UTC";

const TYPE_NAMES = {
    boolean: "Boolean",
    byte: "Byte",
    integer: "Integer",
    long: "Long",
    currency: "Currency",
    float: "Single",
    double: "Double",
    datetime: "DateTime",
    binary: "Binary",
    text: "Text",
    ole: "OLE",
    memo: "Memo",
    repid: "GUID",
    numeric: "Decimal",
    bigint: "BigInt",
    datetimextended: "DateTimeExtended",
};

const MS_PER_DAY = 86400000;
// Days from 1899-12-30 (day 0 of an Access date) to 1970-01-01.
const EPOCH_OFFSET_DAYS = 25569;
const LINKED_TABLE_TYPE = 6;

// A failure of one request: the command line prints it and exits 1, the
// server answers it with status 1 and goes on.
class DumpFailure extends Error {}

function fail(message) {
    throw new DumpFailure(`dump.mjs: ${message}\n`);
}

function parseArgs(argv, cwd) {
    const args = { mode: "rows", password: undefined, positional: [] };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        if (a === "--password") {
            if (i + 1 >= argv.length) fail("--password needs a value");
            args.password = argv[++i];
        } else if (a === "--tables" || a === "--columns" || a === "--count") {
            args.mode = a.slice(2);
        } else if (a.startsWith("--")) {
            fail(`unknown option ${a}`);
        } else {
            args.positional.push(a);
        }
    }
    const [given, table] = args.positional;
    if (!given) fail("usage: dump.mjs [--password PW] [--tables|--columns|--count] FILE [TABLE]");
    if (args.positional.length === 1 && args.mode === "rows") args.mode = "tables";
    if (args.mode !== "tables" && table === undefined) fail(`--${args.mode} needs a table name`);
    return { ...args, file: path.resolve(cwd, given), table };
}

function openReader(file, password) {
    let buffer;
    try {
        buffer = readFileSync(file);
    } catch (e) {
        fail(`${file}: ${e.message}`);
    }
    return new MDBReader(buffer, password === undefined ? {} : { password });
}

function sysObjects(reader) {
    return reader.getTable("MSysObjects").getData({ columns: ["Id", "Name", "Type", "Flags", "Database", "ForeignName"] });
}

// Stored link paths are often Windows paths; the file name is the part after
// the last separator of either kind.
function resolveLinkTarget(linkingFile, storedPath) {
    if (storedPath && existsSync(storedPath)) return storedPath;
    const base = String(storedPath ?? "").split(/[\\/]/).pop();
    const beside = path.join(path.dirname(linkingFile), base);
    if (base && existsSync(beside)) return beside;
    fail(`${linkingFile}: linked table target ${storedPath} is unreachable`);
}

// Opens the table, following a link to its target file.
function openTable(reader, file, name, password) {
    const link = sysObjects(reader).find((o) => o.Name === name && (o.Type & 0x7f) === LINKED_TABLE_TYPE);
    if (link) {
        const target = resolveLinkTarget(file, link.Database);
        return openTable(openReader(target, password), target, link.ForeignName ?? name, password);
    }
    return { reader, table: reader.getTable(name) };
}

// Tells attachment columns from other multi-value columns: MSysComplexColumns
// names the column (by its table's definition page and its name) and the
// complex type, whose template table in MSysObjects says what kind it is.
function complexKinds(reader) {
    const kinds = new Map();
    let complexColumns;
    try {
        complexColumns = reader.getTable("MSysComplexColumns").getData();
    } catch {
        return kinds;
    }
    const namesById = new Map(sysObjects(reader).map((o) => [o.Id, o.Name]));
    for (const c of complexColumns) {
        const typeName = namesById.get(c.ComplexTypeObjectID) ?? "";
        const kind = typeName === "MSysComplexType_Attachment" ? "Attachment" : "Complex";
        kinds.set(`${c.ConceptualTableID}/${c.ColumnName}`, kind);
    }
    return kinds;
}

function typeName(column, kinds) {
    if (column.type === "complex") {
        return kinds.get(`${column.complex?.tableDefinitionPage}/${column.name}`) ?? "Complex";
    }
    return TYPE_NAMES[column.type] ?? `Unknown(${column.type})`;
}

// Plain decimal text: no trailing fraction zeros, no lone point, no "-0".
function trimDecimal(text) {
    let t = String(text);
    if (t.includes(".")) t = t.replace(/0+$/, "").replace(/\.$/, "");
    if (/^-0*$/.test(t)) t = "0";
    return t;
}

// Shortest decimal text that reads back as the same 32-bit float.
function formatSingle(value) {
    if (!Number.isFinite(value)) return String(value);
    for (let digits = 1; digits <= 9; ++digits) {
        const text = value.toPrecision(digits);
        if (Math.fround(Number(text)) === value) return String(Number(text));
    }
    return String(value);
}

function pad(n, width) {
    return String(n).padStart(width, "0");
}

function formatUtc(ms) {
    const d = new Date(ms);
    return (
        `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)} ` +
        `${pad(d.getUTCHours(), 2)}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)}`
    );
}

// mdb-reader maps the stored day count linearly, but before 1899-12-30 Access
// keeps the day negative and the time of day positive (-1.25 is 1899-12-29
// 06:00). The linear value is undone here and the time rounded to the second.
function formatDateTime(date) {
    const linear = date.getTime() + EPOCH_OFFSET_DAYS * MS_PER_DAY;
    let chrono = linear;
    if (linear < 0) {
        const days = Math.trunc(linear / MS_PER_DAY);
        chrono = days * MS_PER_DAY + Math.abs(linear - days * MS_PER_DAY);
    }
    const seconds = Math.round(chrono / 1000);
    return formatUtc(seconds * 1000 - EPOCH_OFFSET_DAYS * MS_PER_DAY);
}

// "YYYY.MM.DD HH:MM:SS.nnnnnnnnn" -> "YYYY-MM-DD HH:MM:SS" plus the fraction
// of a second when it is not zero, trailing zeros dropped.
function formatDateTimeExtended(text) {
    const m = /^(\d+)\.(\d+)\.(\d+) (\d+):(\d+):(\d+)(?:\.(\d+))?$/.exec(text);
    if (!m) return text;
    let out = `${pad(m[1], 4)}-${m[2]}-${m[3]} ${m[4]}:${m[5]}:${m[6]}`;
    const fraction = (m[7] ?? "").replace(/0+$/, "");
    if (fraction) out += `.${fraction}`;
    return out;
}

function formatValue(value, column, kinds) {
    if (value === null || value === undefined) return null;
    switch (column.type) {
        case "boolean":
            return value ? "1" : "0";
        case "currency":
        case "numeric":
            return trimDecimal(value);
        case "float":
            return formatSingle(value);
        case "double":
            return String(value);
        case "datetime":
            return formatDateTime(value);
        case "datetimextended":
            return formatDateTimeExtended(value);
        case "repid":
            return `{${String(value).toUpperCase()}}`;
        case "binary":
        case "ole":
            return Buffer.from(value).toString("hex");
        case "complex":
            return typeName(column, kinds) === "Attachment" ? "<attachment>" : "<complex>";
        default:
            return String(value);
    }
}

function csvCell(text) {
    if (text === null) return "";
    if (text === "" || /[",\r\n]/.test(text)) return `"${text.replace(/"/g, '""')}"`;
    return text;
}

// Multi-value columns other than attachments make mdb-reader throw; their
// cells only need to say whether a value is there, which the raw key tells.
function readRows(table, columns) {
    const plain = columns.filter((c) => c.type !== "complex").map((c) => c.name);
    const rows = table.getData({ columns: plain });
    for (const c of columns.filter((col) => col.type === "complex")) {
        let values;
        try {
            values = table.getData({ columns: [c.name] });
        } catch {
            values = rows.map(() => ({ [c.name]: "present" }));
        }
        values.forEach((v, i) => (rows[i][c.name] = v[c.name]));
    }
    return rows;
}

// What the command line prints for `argv`, as { out } or a DumpFailure.
function dump(argv, cwd) {
    const args = parseArgs(argv, cwd);
    const out = [];
    try {
        const reader = openReader(args.file, args.password);
        if (args.mode === "tables") {
            for (const name of reader.getTableNames({ normalTables: true, linkedTables: true })) out.push(name);
        } else {
            const { reader: owner, table } = openTable(reader, args.file, args.table, args.password);
            const kinds = complexKinds(owner);
            const columns = table.getColumns();
            if (args.mode === "columns") {
                for (const c of columns) {
                    const precision = c.type === "numeric" ? c.precision : 0;
                    const scale = c.type === "numeric" ? c.scale : 0;
                    out.push([c.name, typeName(c, kinds), c.size, precision, scale].join("\t"));
                }
            } else if (args.mode === "count") {
                out.push(String(table.getData({ columns: [] }).length));
            } else {
                out.push(columns.map((c) => csvCell(c.name)).join(","));
                for (const row of readRows(table, columns)) {
                    out.push(columns.map((c) => csvCell(formatValue(row[c.name], c, kinds))).join(","));
                }
            }
        }
    } catch (e) {
        if (e instanceof DumpFailure) throw e;
        fail(`${args.file}: ${e.message}`);
    }
    const eol = args.mode === "rows" ? "\r\n" : "\n";
    return out.map((l) => l + eol).join("");
}

// One request's answer: status, then the output and error texts.
function answer(request) {
    let out = "";
    let err = "";
    let status = 0;
    try {
        const { cwd, args } = JSON.parse(request);
        if (!Array.isArray(args) || !args.every((a) => typeof a === "string")) fail("bad request");
        out = dump(args, typeof cwd === "string" ? cwd : process.cwd());
    } catch (e) {
        status = 1;
        err = e instanceof DumpFailure ? e.message : `dump.mjs: ${e.message}\n`;
    }
    const outBytes = Buffer.from(out, "utf8");
    const errBytes = Buffer.from(err, "utf8");
    return Buffer.concat([Buffer.from(`${status} ${outBytes.length} ${errBytes.length}\n`), outBytes, errBytes]);
}

function serve(socketPath, idleSeconds) {
    let idle;
    const server = net.createServer((connection) => {
        let request = Buffer.alloc(0);
        connection.on("data", (chunk) => {
            request = Buffer.concat([request, chunk]);
            const end = request.indexOf(10);
            if (end < 0) return;
            restartIdle();
            connection.end(answer(request.subarray(0, end).toString("utf8")));
        });
        connection.on("error", () => connection.destroy());
    });
    const stop = () => {
        server.close();
        try {
            unlinkSync(socketPath);
        } catch {}
        process.exit(0);
    };
    function restartIdle() {
        clearTimeout(idle);
        idle = setTimeout(stop, idleSeconds * 1000);
    }
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    // A socket file left by a server that died is in the way.
    try {
        unlinkSync(socketPath);
    } catch {}
    server.on("error", (e) => {
        process.stderr.write(`dump.mjs: ${socketPath}: ${e.message}\n`);
        process.exit(1);
    });
    server.listen(socketPath, restartIdle);
}

function main() {
    const argv = process.argv.slice(2);
    if (argv[0] === "--serve") {
        const idle = argv[2] === "--idle-exit" ? Number(argv[3]) : 600;
        if (!argv[1] || !(idle > 0)) {
            process.stderr.write("usage: dump.mjs --serve SOCKET [--idle-exit SECONDS]\n");
            process.exit(2);
        }
        serve(argv[1], idle);
        return;
    }
    try {
        process.stdout.write(dump(argv, process.cwd()));
    } catch (e) {
        process.stderr.write(e instanceof DumpFailure ? e.message : `dump.mjs: ${e.message}\n`);
        process.exit(1);
    }
}

main();
