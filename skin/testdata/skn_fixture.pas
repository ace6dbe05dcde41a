{ Writes a packed skin file with Free Pascal's own component streaming, so
  that the skin reader's tests read streams it did not write itself.

  skn_fixture <out> <blob file> <bytes 8-18 as 22 hex digits> <high 32 bits of N>
              [<name> <Postion> <Size>]...

  A name "@<file>" takes the name's bytes from that file (for names that
  are not UTF-8). "Postion" is stored only when it is not 0, as the class
  library's streaming leaves out a value equal to its default. }
program skn_fixture;
{$mode objfpc}{$H+}
uses Classes, SysUtils;

type
  TKZSkinFileItem = class(TCollectionItem)
  private
    FFileName: string;
    FPostion: Int64;
    FSize: Int64;
    function PostionStored: Boolean;
  published
    property FileName: string read FFileName write FFileName;
    property Postion: Int64 read FPostion write FPostion stored PostionStored;
    property Size: Int64 read FSize write FSize;
  end;

  TKZSkinFileList = class(TCollection)
  end;

  TKZSkinFileListPack = class(TComponent)
  private
    FSkinFileList: TKZSkinFileList;
    procedure SetSkinFileList(Value: TKZSkinFileList);
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
  published
    property SkinFileList: TKZSkinFileList read FSkinFileList write SetSkinFileList;
  end;

function TKZSkinFileItem.PostionStored: Boolean;
begin
  Result := FPostion <> 0;
end;

constructor TKZSkinFileListPack.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FSkinFileList := TKZSkinFileList.Create(TKZSkinFileItem);
end;

destructor TKZSkinFileListPack.Destroy;
begin
  FSkinFileList.Free;
  inherited Destroy;
end;

procedure TKZSkinFileListPack.SetSkinFileList(Value: TKZSkinFileList);
begin
  FSkinFileList.Assign(Value);
end;

function ItemName(const Arg: string): RawByteString;
var
  F: TFileStream;
begin
  if Copy(Arg, 1, 1) <> '@' then
    Exit(Arg);
  F := TFileStream.Create(Copy(Arg, 2, Length(Arg) - 1), fmOpenRead);
  try
    SetLength(Result, F.Size);
    if F.Size > 0 then
      F.ReadBuffer(Result[1], F.Size);
  finally
    F.Free;
  end;
end;

var
  Pack: TKZSkinFileListPack;
  Stream: TMemoryStream;
  Blob: TMemoryStream;
  OutFile: TFileStream;
  Item: TKZSkinFileItem;
  I: Integer;
  Magic: array[0..7] of Byte = ($DB, $36, $28, $DB, $43, $52, $2B, $00);
  Filler: array[0..10] of Byte;
  N: QWord;
  HighPart: QWord;
  FillerText: string;
begin
  Pack := TKZSkinFileListPack.Create(nil);
  Pack.Name := 'SkinPack';
  Stream := TMemoryStream.Create;
  Blob := TMemoryStream.Create;
  try
    Blob.LoadFromFile(ParamStr(2));
    FillerText := ParamStr(3);
    for I := 0 to 10 do
      Filler[I] := StrToInt('$' + Copy(FillerText, I * 2 + 1, 2));
    HighPart := StrToQWord(ParamStr(4));
    I := 5;
    while I + 2 <= ParamCount do
    begin
      Item := TKZSkinFileItem(Pack.SkinFileList.Add);
      Item.FileName := ItemName(ParamStr(I));
      Item.Postion := StrToInt64(ParamStr(I + 1));
      Item.Size := StrToInt64(ParamStr(I + 2));
      Inc(I, 3);
    end;
    Stream.WriteComponent(Pack);
    N := QWord(Stream.Size) or (HighPart shl 32);
    OutFile := TFileStream.Create(ParamStr(1), fmCreate);
    try
      OutFile.WriteBuffer(Magic, 8);
      OutFile.WriteBuffer(Filler, 11);
      OutFile.WriteBuffer(N, 8);
      OutFile.CopyFrom(Stream, 0);
      OutFile.CopyFrom(Blob, 0);
    finally
      OutFile.Free;
    end;
  finally
    Blob.Free;
    Stream.Free;
    Pack.Free;
  end;
end.
