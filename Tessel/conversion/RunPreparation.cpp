// A run's structures made ready (see RunPreparation.h).
#include "RunPreparation.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLFieldInfo.h"
#include "CTLTableInfo.h"
#include "CTesselConvertDatabase.h"
#include "CTesselInfo.h"
#include "PrivateFolder.h"

#include <exception>
#include <string>

namespace {

using Outcome = RunPreparationOutcome;

// Step 1: the source read afresh; the reader keeps what it returns, so the
// structure kept is a clone.
Outcome ReadSource(const RunPreparationInputs& inputs, PreparedRun& prepared, CString& why) {
    // Without settings there is nothing to read, so the step stops here and `prepared` stays as
    // PrepareRun emptied it.
    if (!inputs.sourceSettings) {
        why = u"the source database is not configured";
        return Outcome::SourceNotRead;
    }
    // Only a customization that handles selected objects narrows the read to its selected tables;
    // with none, or one that does not, the whole source is read.
    if (inputs.customization && inputs.customization->GetHandleSelectedObjects())
        inputs.sourceSettings->SetSelectedTables(inputs.customization, 1);
    // The reader has no window, so a failure is not shown to the user; its text comes back through
    // GetLastErrorString into `why`.
    CTesselInfo reader(nullptr);
    CTLDatabaseInfo* read = reader.GetDatabaseStructure(inputs.sourceSettings, 0, nullptr, 0);
    if (!read) {
        why = CString(u"the source database could not be read: ") + reader.GetLastErrorString();
        return Outcome::SourceNotRead;
    }
    // The reader keeps what it returned, so `prepared` owns a clone. LinkAllFields ties the
    // clone's index and key fields to its table fields before the engine reads by it.
    prepared.source.reset(read->Clone(0));
    prepared.source->LinkAllFields();
    return Outcome::Prepared;
}

// Step 2. The conversion takes the history table out of the structure it
// is given: it is given a clone, so the source stays as read.
Outcome ConvertSource(const CTLDatabaseInfo& source, CTLDatabaseInfo& against, PreparedRun& prepared,
                      CString& why) {
    try {
        // The clone dies with the try block, whether Convert returns or throws. What Convert
        // returns is owned by `prepared.customized` from here on.
        std::unique_ptr<CTLDatabaseInfo> toConvert(source.Clone(0));
        prepared.customized.reset(CTesselConvertDatabase::Convert(toConvert.get(), &against));
    } catch (const CString& text) {
        why = CString(u"the structure could not be converted: ") + text;
        return Outcome::ConversionFailed;
    } catch (CTLException& e) {
        why = CString(u"the structure could not be converted: ") + e.GetErrMessage();
        return Outcome::ConversionFailed;
    } catch (const std::exception& e) {
        why = CString(u"the structure could not be converted: ") + CString(e.what());
        return Outcome::ConversionFailed;
    }
    // A null result without a throw means the two engines have no conversion. It is told apart
    // from ConversionFailed so the door can say which it was.
    if (!prepared.customized) {
        why = u"the structure cannot be converted between these two engines";
        return Outcome::NoConversion;
    }
    return Outcome::Prepared;
}

} // namespace

void FixConvertedField(CTLFieldInfo& field, int sourceEngine) {
    // A field without a mapped type keeps its own type, length, scale and flags.
    if (field.GetTypeMapped().IsEmpty()) return;
    const int mappedFor = field.GetDbTypeSrcLast();
    // Zero on either side means the engine is not known and blocks nothing. Example: with
    // mappedFor 3 and sourceEngine 5 the field is left alone, while mappedFor 0 with sourceEngine
    // 5 is applied.
    if (sourceEngine > 0 && mappedFor > 0 && mappedFor != sourceEngine) return;
    field.SetSQLType(field.GetTypeMapped());
    // Length and scale are copied only where the field's type has them, so a type without them
    // keeps its old values.
    if (field.HaveLength()) field.SetSQLLength(field.GetLengthMapped());
    if (field.HaveScale()) field.SetSQLScale(field.GetScaleMapped());
    // Autoincrement and sign are always taken over, so a mapping that clears them clears them on
    // the field too.
    field.SetAutoIncrement(field.GetAutoIncrMapped());
    field.SetUnsigned(field.GetUnsignedMapped());
}

void FixConvertedFields(CTLDatabaseInfo* structure, int sourceEngine) {
    if (!structure) return;
    // Null tables and fields are skipped, not treated as errors; a null structure does nothing.
    for (const auto& table : structure->Tables) {
        if (!table) continue;
        for (const auto& field : table->Fields)
            if (field) FixConvertedField(*field, sourceEngine);
    }
}

bool MakeScriptsFolder(const CTLDatabaseInfo& structure, CString& why) {
    const CString folder = structure.GetOutputFolder();
    // With no folder set, or neither diff nor undiff scripts asked for, nothing is made and the
    // call counts as a success.
    if (folder.IsEmpty() || (!structure.GetCreateDiff() && !structure.GetCreateUndiff())) return true;
    std::string error;
    // A shared parent folder is accepted; on failure MakePrivateFolder's message becomes part of
    // `why`.
    if (tl::MakePrivateFolder(folder.ToUtf8(), error, tl::SharedFolder::Allowed)) return true;
    why = CString(u"the scripts folder cannot be made: ") + CString(error);
    return false;
}

RunPreparationOutcome PrepareRun(const RunPreparationInputs& inputs, PreparedRun& prepared, CString& why) {
    // Anything left from an earlier call is dropped first, so on failure `prepared` holds only
    // what this call made.
    prepared = PreparedRun();
    // This is checked before the source is read, so a missing destination costs no read.
    if (!inputs.convertAgainst) {
        why = u"the destination's structure is not known";
        return Outcome::NoConversion;
    }
    if (!inputs.sourceRead) {
        if (const Outcome read = ReadSource(inputs, prepared, why); read != Outcome::Prepared) return read;
    }
    // Either the door's structure or the clone just read; `prepared.source` stays empty in the
    // first case.
    const CTLDatabaseInfo& source = inputs.sourceRead ? *inputs.sourceRead : *prepared.source;
    if (const Outcome converted = ConvertSource(source, *inputs.convertAgainst, prepared, why);
        converted != Outcome::Prepared)
        return converted;
    CTLDatabaseInfo& customized = *prepared.customized;
    // The settings' engine wins over the structure's. It chooses both how Configure takes the
    // customization over and which mapped types FixConvertedFields applies.
    const DBTypes sourceEngine =
        inputs.sourceSettings ? inputs.sourceSettings->GetDBType() : source.GetDBType();
    // Step 3: a customization made for another destination engine has
    // nothing to give this one.
    if (inputs.customization && inputs.customization->GetDBType() == customized.GetDBType())
        customized.Configure(inputs.customization, sourceEngine);
    // This runs after Configure, so mappings taken over from the customization are the ones put in
    // place.
    FixConvertedFields(&customized, sourceEngine);
    // Run options see the final types. The door's scripts folder is set after them, so it replaces
    // any folder the options set.
    if (inputs.runOptions) inputs.runOptions(customized);
    if (!inputs.scriptsFolder.IsEmpty()) customized.SetOutputFolder(inputs.scriptsFolder);
    // Made last, after every change to the structure, so a folder that cannot be made still leaves
    // `prepared` holding the converted structure.
    if (inputs.makeScriptsFolder && !MakeScriptsFolder(customized, why)) return Outcome::ScriptsFolderNotMade;
    return Outcome::Prepared;
}
