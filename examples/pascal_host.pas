{ A host in Free Pascal (or Delphi) over the C calls: the structures with C's
  layout, the calls in C's convention, a wide book with an individual read
  back by name, and a narrow book searched with a pattern copied into a
  buffer of its own.

  usage: pascal_host FOLDER   (the books are made in FOLDER) }
program pascal_host;

{$mode objfpc}{$H+}
{$PACKRECORDS C}

uses
  SysUtils;

const
{$IFDEF WINDOWS}
  PhonebkLib = 'phonebk.dll';
{$ELSE}
  PhonebkLib = 'phonebk'; { libphonebk.so }
{$ENDIF}
  PB_S_LASTMATCH = 15;
  PBE_INDIVIDUAL = 1;

type
  PB_STATUS = LongWord;
  PPB_STATUS = ^PB_STATUS;
  PB_WCHAR = WideChar; { a UTF-16 unit of 2 bytes, as UnicodeString holds them }
{$IFDEF WINDOWS}
  PB_WFILE = Pointer; { a HANDLE }
{$ELSE}
  PB_WFILE = LongInt; { a descriptor }
{$ENDIF}

  PB_HEADER = record
    signature: array[0..1] of Byte;
    versionMajor, versionMinor: Byte;
    entryCount, packedWord, fieldCount: Word;
    fieldLabels: array[0..9, 0..14] of AnsiChar;
  end;
  WPB_HEADER = record
    signature: array[0..1] of Byte;
    versionMajor, versionMinor: Byte;
    entryCount, packedWord, fieldCount: Word;
    fieldLabels: array[0..9, 0..14] of PB_WCHAR;
  end;
  { "file" is a keyword of Pascal: the field is fileHandle, at the same place. }
  PHONEBOOK = record
    header: PB_HEADER;
    fileHandle: LongInt;
    cacheBytes: Word;
    cache: PLongWord;
    cacheFirst: Word;
    isVersion2: LongInt;
  end;
  PPHONEBOOK = ^PHONEBOOK;
  WPHONEBOOK = record
    header: WPB_HEADER;
    fileHandle: PB_WFILE;
    cacheBytes: Word;
    cache: PLongWord;
    cacheFirst: Word;
    isVersion2: LongInt;
  end;
  PWPHONEBOOK = ^WPHONEBOOK;
  PBE = record
    index, linkCount, recordLength: Word;
    entryType, mark: Byte;
    name: array[0..31] of AnsiChar;
    number: array[0..46] of AnsiChar;
    fields: PPAnsiChar;
    links: PWord;
  end;
  PPBE = ^PBE;
  PPWideChar = ^PWideChar;
  WPBE = record
    index, linkCount, recordLength: Word;
    entryType, mark: Byte;
    name: array[0..31] of PB_WCHAR;
    number: array[0..46] of PB_WCHAR;
    fields: PPWideChar;
    links: PWord;
  end;
  PWPBE = ^WPBE;
  PPPAnsiChar = ^PPAnsiChar;
  PPPWideChar = ^PPWideChar;

function PbCreatePhonebook(buffer: PPHONEBOOK; path: PAnsiChar; status: PPB_STATUS): PPHONEBOOK;
  cdecl; external PhonebkLib;
function WPbCreatePhonebook(buffer: PWPHONEBOOK; path: PWideChar; status: PPB_STATUS): PWPHONEBOOK;
  cdecl; external PhonebkLib;
function PbOpenPhonebook(buffer: PPHONEBOOK; path: PAnsiChar; readOnly: LongInt;
  status: PPB_STATUS): PPHONEBOOK; cdecl; external PhonebkLib;
function WPbOpenPhonebook(buffer: PWPHONEBOOK; path: PWideChar; readOnly: LongInt;
  status: PPB_STATUS): PWPHONEBOOK; cdecl; external PhonebkLib;
function PbGetEntry(pb: PPHONEBOOK; entry: PPBE; name, number: PAnsiChar; slot: Word;
  status: PPB_STATUS): PPBE; cdecl; external PhonebkLib;
function WPbGetEntry(pb: PWPHONEBOOK; entry: PWPBE; name, number: PWideChar; slot: Word;
  status: PPB_STATUS): PWPBE; cdecl; external PhonebkLib;
procedure PbFreePBE(pb: PPHONEBOOK; entry: PPBE; status: PPB_STATUS); cdecl; external PhonebkLib;
procedure WPbFreePBE(pb: PWPHONEBOOK; entry: PWPBE; status: PPB_STATUS); cdecl; external PhonebkLib;
function PbAddEntry(pb: PPHONEBOOK; entry: PPBE; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function WPbAddEntry(pb: PWPHONEBOOK; entry: PWPBE; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function PbRemoveEntry(pb: PPHONEBOOK; slot: SmallInt; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function WPbRemoveEntry(pb: PWPHONEBOOK; slot: SmallInt; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function PbModifyEntry(pb: PPHONEBOOK; slot: SmallInt; entry: PPBE; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function WPbModifyEntry(pb: PWPHONEBOOK; slot: SmallInt; entry: PWPBE;
  status: PPB_STATUS): LongInt; cdecl; external PhonebkLib;
function PbAddToGroup(pb: PPHONEBOOK; group, member: Word; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function WPbAddToGroup(pb: PWPHONEBOOK; group, member: Word; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function PbRemoveFromGroup(pb: PPHONEBOOK; group, member: SmallInt; status: PPB_STATUS): LongInt;
  cdecl; external PhonebkLib;
function WPbRemoveFromGroup(pb: PWPHONEBOOK; group, member: SmallInt;
  status: PPB_STATUS): LongInt; cdecl; external PhonebkLib;
{ The pattern is lower-cased in place: pass a buffer of your own. }
function PbFindFirstOrNext(pb: PPHONEBOOK; entry: PPBE; pattern: PAnsiChar; cursor: PSmallInt;
  status: PPB_STATUS): PPBE; cdecl; external PhonebkLib;
function WPbFindFirstOrNext(pb: PWPHONEBOOK; entry: PWPBE; pattern: PWideChar; cursor: PSmallInt;
  status: PPB_STATUS): PWPBE; cdecl; external PhonebkLib;
function PbFindFirstOrNext2(pb: PPHONEBOOK; entry: PPBE; patterns: PPPAnsiChar; cursor: PSmallInt;
  status: PPB_STATUS): PPBE; cdecl; external PhonebkLib;
function WPbFindFirstOrNext2(pb: PWPHONEBOOK; entry: PWPBE; patterns: PPPWideChar;
  cursor: PSmallInt; status: PPB_STATUS): PWPBE; cdecl; external PhonebkLib;

{$IFDEF WINDOWS}
function CloseHandle(h: Pointer): LongBool; stdcall; external 'kernel32.dll';
function _lclose(h: LongInt): LongInt; stdcall; external 'kernel32.dll';
{$ELSE}
function close(fd: LongInt): LongInt; cdecl; external 'c';
{$ENDIF}

{ A stored text up to its first NUL or the end of its field. }
function NarrowText(const units: array of AnsiChar): string;
var n: Integer;
begin
  n := 0;
  while (n <= High(units)) and (units[n] <> #0) do Inc(n);
  SetString(Result, PAnsiChar(@units[0]), n);
end;

function WideText(const units: array of PB_WCHAR): UnicodeString;
var n: Integer;
begin
  n := 0;
  while (n <= High(units)) and (units[n] <> #0) do Inc(n);
  SetString(Result, PWideChar(@units[0]), n);
end;

var
  status: PB_STATUS;
  wide: WPHONEBOOK;
  narrow: PHONEBOOK;
  wideEntry: WPBE;
  narrowEntry: PBE;
  wideFields: array[0..9, 0..59] of PB_WCHAR;
  widePointers: array[0..9] of PWideChar;
  narrowFields: array[0..9, 0..59] of AnsiChar;
  narrowPointers: array[0..9] of PAnsiChar;
  links: array[0..998] of Word;
  hit: PPBE;
  wideHit: PWPBE;
  cursor: SmallInt;
  pattern: array[0..15] of AnsiChar;
  name: UnicodeString;
  hits: string;
  k: Integer;

begin
  if ParamCount <> 1 then Halt(2);
  WriteLn('sizes: ', SizeOf(PHONEBOOK), ' ', SizeOf(WPHONEBOOK), ' ', SizeOf(PBE), ' ', SizeOf(WPBE));

  { A wide book: an individual, and a get by name without regard to case. }
  name := UnicodeString(ParamStr(1) + '/pascal-wide.pb');
  if WPbCreatePhonebook(@wide, PWideChar(name), @status) = nil then begin
    WriteLn('create failed: ', status); Halt(1);
  end;
  FillChar(wideEntry, SizeOf(wideEntry), 0);
  FillChar(wideFields, SizeOf(wideFields), 0);
  for k := 0 to 9 do widePointers[k] := @wideFields[k, 0];
  wideEntry.entryType := PBE_INDIVIDUAL;
  name := 'Ann Smith';
  Move(PWideChar(name)^, wideEntry.name, Length(name) * 2);
  name := '555 0100';
  Move(PWideChar(name)^, wideEntry.number, Length(name) * 2);
  wideEntry.fields := @widePointers[0];
  wideEntry.links := @links[0];
  if WPbAddEntry(@wide, @wideEntry, @status) <> 1 then begin
    WriteLn('add failed: ', status); Halt(1);
  end;
  wideHit := WPbGetEntry(@wide, nil, PWideChar(UnicodeString('ANN SMITH')),
                         PWideChar(UnicodeString('555 0100')), $FFFF, @status);
  if wideHit = nil then begin
    WriteLn('get failed: ', status); Halt(1);
  end;
  WriteLn('wide: slot ', wideHit^.index, ', ', UTF8Encode(WideText(wideHit^.name)));
  WPbFreePBE(@wide, wideHit, @status);
{$IFDEF WINDOWS} CloseHandle(wide.fileHandle); {$ELSE} close(wide.fileHandle); {$ENDIF}

  { A narrow book: two individuals, and a search whose pattern is a copy. }
  if PbCreatePhonebook(@narrow, PAnsiChar(AnsiString(ParamStr(1) + '/pascal-narrow.pb')),
                       @status) = nil then begin
    WriteLn('create failed: ', status); Halt(1);
  end;
  FillChar(narrowFields, SizeOf(narrowFields), 0);
  for k := 0 to 9 do narrowPointers[k] := @narrowFields[k, 0];
  for k := 0 to 1 do begin
    FillChar(narrowEntry, SizeOf(narrowEntry), 0);
    narrowEntry.entryType := PBE_INDIVIDUAL;
    if k = 0 then StrPCopy(narrowEntry.name, 'Ann Smith') else StrPCopy(narrowEntry.name, 'Bob Smithers');
    StrPCopy(narrowEntry.number, IntToStr(k + 1));
    narrowEntry.fields := @narrowPointers[0];
    narrowEntry.links := @links[0];
    if PbAddEntry(@narrow, @narrowEntry, @status) <> 1 then begin
      WriteLn('add failed: ', status); Halt(1);
    end;
  end;
  cursor := -1;
  hits := '';
  repeat
    StrPCopy(pattern, '*SMITH*'); { the call lower-cases it in place }
    hit := PbFindFirstOrNext(@narrow, nil, pattern, @cursor, @status);
    if hit = nil then Break;
    if hits <> '' then hits := hits + ', ';
    hits := hits + NarrowText(hit^.name);
    PbFreePBE(@narrow, hit, @status);
  until status = PB_S_LASTMATCH;
{$IFDEF WINDOWS} _lclose(narrow.fileHandle); {$ELSE} close(narrow.fileHandle); {$ENDIF}
  WriteLn('narrow: search *SMITH* found ', hits);
  if (hits <> 'Ann Smith, Bob Smithers') or (status <> PB_S_LASTMATCH) then Halt(1);
end.
