// CTLObjectInfo: identity, names, types, naming modes and persistence shared
// by every description object of the model (see the header).
//
// Relies on the platform's GUID texts and on the serializer interface. IDs
// are never saved: an object read back from a session has the ID its
// constructor gave it.
#include "CTLObjectInfo.h"

#include "CTLSerializer.h"
#include "Guid.h"

namespace {

bool IsAsciiUpper(char16_t ch) {
    return ch >= u'A' && ch <= u'Z';
}

char16_t AsciiLower(char16_t ch) {
    return IsAsciiUpper(ch) ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
}

// Modes 1 and 2 change type texts; mode 3 only rewrites destination names.
CString ApplyTypeCase(const CString& text, short mode) {
    CString out(text);
    if (mode == NAMING_UPPER)
        out.MakeUpper();
    else if (mode == NAMING_LOWER)
        out.MakeLower();
    return out;
}

// CamelCase to snake_case: an "_" goes before every upper-case letter that is
// neither the first character nor already preceded by "_", and every
// upper-case letter is lowered (CustomerID -> customer_i_d).
CString ToSnakeCase(const CString& name) {
    std::u16string out;
    out.reserve(name.str().size() * 2);
    const std::u16string& in = name.str();
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t ch = in[i];
        if (IsAsciiUpper(ch) && i > 0 && in[i - 1] != u'_') out += u'_';
        out += AsciiLower(ch);
    }
    return CString(std::move(out));
}

} // namespace

CTLObjectInfo::CTLObjectInfo() {
    GenerateID();
}

CTLObjectInfo::CTLObjectInfo(const CTLObjectInfo& other) = default;

CTLObjectInfo::~CTLObjectInfo() = default;

int CTLObjectInfo::GetSelected() const {
    return Selected;
}
void CTLObjectInfo::SetSelected(int selected) {
    Selected = selected;
}

short CTLObjectInfo::GetLowerCase() const {
    return LowerCase;
}
void CTLObjectInfo::SetLowerCase(short lowerCase) {
    LowerCase = lowerCase;
}

CString CTLObjectInfo::GetID() const {
    return ID;
}
void CTLObjectInfo::SetID(const CString& id) {
    ID = id;
}

void CTLObjectInfo::GenerateID() {
    CString id;
    if (tl::TryNewGuidText(id)) ID = id;
}

CString CTLObjectInfo::GetName() const {
    switch (LowerCase) {
    case NAMING_UPPER:
    case NAMING_LOWER:
        return ApplyTypeCase(Name, LowerCase);
    case NAMING_SNAKE:
        return ToSnakeCase(Name);
    default:
        return Name;
    }
}
void CTLObjectInfo::SetName(const CString& name) {
    Name = name;
}

CString CTLObjectInfo::GetSrcName() const {
    return SrcName;
}
void CTLObjectInfo::SetSrcName(const CString& srcName) {
    SrcName = srcName;
}

DBTypes CTLObjectInfo::GetDBType() const {
    return DB_NONE;
}

CString CTLObjectInfo::GetType() const {
    return ApplyTypeCase(Type, LowerCase);
}
void CTLObjectInfo::SetType(const CString& type) {
    Type = type;
    Type.Trim();
}
CString CTLObjectInfo::GetSrcType() const {
    return ApplyTypeCase(Type, LowerCase);
}
void CTLObjectInfo::SetSrcType(const CString& type) {
    Type = type;
    Type.Trim();
}

CString CTLObjectInfo::GetTypeMappedString() const {
    return ApplyTypeCase(TypeMappedString, LowerCase);
}

void CTLObjectInfo::UpdateTypeMappedString() {
    // Only a field description has an SQL type text and a collation to build
    // the full type text from, and it overrides this operation; every other
    // object keeps the text it has.
}

CString CTLObjectInfo::GetTypeMapped() const {
    return ApplyTypeCase(TypeMapped, LowerCase);
}
void CTLObjectInfo::SetTypeMapped(const CString& type) {
    TypeMapped = type;
    TypeMapped.Trim();
}

int CTLObjectInfo::GetLength() const {
    return Length;
}
void CTLObjectInfo::SetLength(int length) {
    Length = length;
}
int CTLObjectInfo::GetLengthMapped() const {
    return LengthMapped;
}
void CTLObjectInfo::SetLengthMapped(int length) {
    LengthMapped = length;
}
int CTLObjectInfo::GetScale() const {
    return Scale;
}
void CTLObjectInfo::SetScale(int scale) {
    Scale = scale;
}
int CTLObjectInfo::GetScaleMapped() const {
    return ScaleMapped;
}
void CTLObjectInfo::SetScaleMapped(int scale) {
    ScaleMapped = scale;
}
int CTLObjectInfo::GetState() const {
    return State;
}
void CTLObjectInfo::SetState(int state) {
    State = state;
}
TLTypeErrors CTLObjectInfo::GetCorrect() {
    return static_cast<TLTypeErrors>(Correct);
}
void CTLObjectInfo::SetCorrect(int correct) {
    Correct = correct;
}
int CTLObjectInfo::GetDbTypeSrcLast() const {
    return DbTypeSrcLast;
}
void CTLObjectInfo::SetDbTypeSrcLast(int dbType) {
    DbTypeSrcLast = dbType;
}
int CTLObjectInfo::GetDbTypeSrcCur() const {
    return DbTypeSrcCur;
}
void CTLObjectInfo::SetDbTypeSrcCur(int dbType) {
    DbTypeSrcCur = dbType;
}
int CTLObjectInfo::GetAutoIncrMapped() const {
    return AutoIncrMapped;
}
void CTLObjectInfo::SetAutoIncrMapped(int autoIncr) {
    AutoIncrMapped = autoIncr;
}
int CTLObjectInfo::GetUnsignedMapped() const {
    return UnsignedMapped;
}
void CTLObjectInfo::SetUnsignedMapped(int isUnsigned) {
    UnsignedMapped = isUnsigned;
}
int CTLObjectInfo::GetIndexOff() const {
    return IndexOff;
}
void CTLObjectInfo::SetIndexOff(int indexOff) {
    IndexOff = indexOff;
}

void CTLObjectInfo::Serialize(CTLSerializer* serializer) {
    serializer->OpenSection(u"Options", 1);
    serializer->WriteInt(u"Selected", Selected);
    serializer->WriteInt(u"LowerCase", LowerCase);
    serializer->CloseSection();

    // The stored name, never the case-mapped one, so the mode can be changed
    // again after reading.
    serializer->OpenSection(u"Common", 1);
    serializer->WriteString(u"Name", Name, 0);
    serializer->WriteString(u"Type", Type, 0);
    serializer->WriteString(u"TypeMapped", TypeMapped, 0);
    serializer->WriteString(u"TypeMappedString", TypeMappedString, 0);
    serializer->WriteString(u"SrcName", SrcName, 0);
    serializer->WriteInt(u"Length", Length);
    serializer->WriteInt(u"LengthMapped", LengthMapped);
    serializer->WriteInt(u"Scale", Scale);
    serializer->WriteInt(u"ScaleMapped", ScaleMapped);
    serializer->WriteInt(u"DataType", DataType);
    serializer->WriteInt(u"State", State);
    serializer->WriteInt(u"Correct", Correct);
    serializer->WriteInt(u"DbTypeSrcLast", DbTypeSrcLast);
    serializer->WriteInt(u"DbTypeSrcCur", DbTypeSrcCur);
    serializer->WriteInt(u"AutoIncrMapped", AutoIncrMapped);
    serializer->WriteInt(u"UnsignedMapped", UnsignedMapped);
    serializer->WriteInt(u"IndexOff", IndexOff);
    serializer->CloseSection();
}

void CTLObjectInfo::UnSerialize(CTLSerializer* serializer, CTLClassFactory* factory) {
    (void)factory; // containers use it to create their children

    serializer->OpenSection(u"Options", 0);
    SrcName = serializer->ReadString(u"SrcName", CString(), 0);
    Selected = serializer->ReadInt(u"Selected", 1);
    LowerCase = static_cast<short>(serializer->ReadInt(u"LowerCase", 0));
    serializer->CloseSection();

    // Defaults: the lengths and scales keep the object's values, every other
    // number reads 0 (so a missing "State" is 0, not the constructor's 1),
    // and SrcName keeps what "Options" gave.
    serializer->OpenSection(u"Common", 0);
    Name = serializer->ReadString(u"Name", CString(), 0);
    Type = serializer->ReadString(u"Type", CString(), 0);
    TypeMapped = serializer->ReadString(u"TypeMapped", CString(), 0);
    TypeMappedString = serializer->ReadString(u"TypeMappedString", CString(), 0);
    SrcName = serializer->ReadString(u"SrcName", SrcName, 0);
    Length = serializer->ReadInt(u"Length", Length);
    LengthMapped = serializer->ReadInt(u"LengthMapped", LengthMapped);
    Scale = serializer->ReadInt(u"Scale", Scale);
    ScaleMapped = serializer->ReadInt(u"ScaleMapped", ScaleMapped);
    DataType = serializer->ReadInt(u"DataType", 0);
    State = serializer->ReadInt(u"State", 0);
    Correct = serializer->ReadInt(u"Correct", 0);
    DbTypeSrcLast = serializer->ReadInt(u"DbTypeSrcLast", 0);
    DbTypeSrcCur = serializer->ReadInt(u"DbTypeSrcCur", 0);
    AutoIncrMapped = serializer->ReadInt(u"AutoIncrMapped", 0);
    UnsignedMapped = serializer->ReadInt(u"UnsignedMapped", 0);
    IndexOff = serializer->ReadInt(u"IndexOff", 0);
    serializer->CloseSection();
}

void CTLObjectInfo::CopyFrom(CTLObjectInfo* other) {
    // Direct assignment, not the setters, so that containers do not pass
    // anything on to their children.
    Name = other->GetName();
    Type = other->GetSrcType();
    TypeMapped = other->GetTypeMapped();
    TypeMappedString = other->GetTypeMappedString();
    Length = other->GetLength();
    LengthMapped = other->GetLengthMapped();
    Scale = other->GetScale();
    ScaleMapped = other->GetScaleMapped();
    DataType = other->CTLObjectInfo::GetDataType();
    State = other->GetState();
    Correct = other->GetCorrect();
    DbTypeSrcLast = other->GetDbTypeSrcLast();
    DbTypeSrcCur = other->GetDbTypeSrcCur();
    Selected = other->GetSelected();
    LowerCase = other->GetLowerCase();
    AutoIncrMapped = other->GetAutoIncrMapped();
    UnsignedMapped = other->GetUnsignedMapped();
    IndexOff = other->GetIndexOff();
}
