; SPDX-License-Identifier: MIT
; The Vellum installer: vellum.exe with the plug-in beside it and the text
; for Windows users, optionally on the PATH; the plug-in into a viewer's
; plug-in folder; the 64-bit Explorer provider, registered by its own
; regsvr32 entry points (which keep and give back a handler they replace);
; Start-menu entries. For everybody (an administrator) or for one user.
; Made by build_installer.sh, which stages the files and lists them.
;   /S silent; /ALLUSERS or /CURRENTUSER; /PATH; /PLUGINDIR=FOLDER; /D=FOLDER last.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
Name "Vellum ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel highest
ShowInstDetails show
ShowUninstDetails show
BrandingText "Vellum ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey ProductName "Vellum"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Vellum ${VERSION} setup"
VIAddVersionKey LegalCopyright "The Vellum developers, MIT licence"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include WinMessages.nsh
!include Sections.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellum"
!define MENU_FOLDER "$SMPROGRAMS\Vellum"

Var AllUsers      ; 1: for everybody, 0: for the user running it
Var Admin         ; 1 when the user may install for everybody
Var PluginDir     ; the viewer's plug-in folder, or empty
Var ModeEveryone
Var ModeMe

!include "${__FILEDIR__}/path.nsh"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_PRE PluginDirPre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE PluginDirLeave
!define MUI_DIRECTORYPAGE_VARIABLE $PluginDir
!define MUI_PAGE_HEADER_TEXT "The viewer's plug-in folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder where the viewer looks for its plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Vellum puts vellum.dll, the plug-in, into the plug-in folder of the viewer that is to open EPS files, often a folder named Plugins in the viewer's program folder; the viewer's help says where. Close the viewer first. To leave the plug-in out, go back and clear its box."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "The viewer's plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; The registry's 64-bit view on 64-bit Windows, where the provider lives.
!macro RegistryView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

; regsvr32 of the system's own kind (64-bit on 64-bit Windows), silent.
!macro Regsvr32 ARGS RESULT
  ${DisableX64FSRedirection}
  ${If} $AllUsers == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${ARGS} "$INSTDIR\vellum-shell.dll"' ${RESULT}
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${ARGS} /n /i:user "$INSTDIR\vellum-shell.dll"' ${RESULT}
  ${EndIf}
  ${EnableX64FSRedirection}
!macroend

; The plug-in's copy in the folder $0, and the folders the install made
; for it, when they are empty.
!macro RemovePlugin
  Delete "$0\vellum.dll"
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "PluginFolderMade"
  ${If} $1 != ""
    ${Do}
      RMDir "$0"
      ${If} $0 == $1
        ${Break}
      ${EndIf}
      ${GetParent} $0 $0
    ${LoopUntil} $0 == ""
  ${EndIf}
  DeleteRegValue SHCTX "${UNINSTALL_KEY}" "PluginFolderMade"
  DeleteRegValue SHCTX "${UNINSTALL_KEY}" "PluginFolder"
!macroend

Section "-Vellum"
  SectionIn RO
  ; What a user's account may lack until a first program is installed for it
  ; alone, made here, goes again with Vellum.
  StrCpy $R8 0
  StrCpy $R9 0
  ${If} $AllUsers != 1
    ClearErrors
    EnumRegKey $0 HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall" 0
    ${If} ${Errors}
      StrCpy $R8 1
    ${EndIf}
    ${GetParent} $INSTDIR $0
    ${IfNot} ${FileExists} "$0\*.*"
      StrCpy $R9 $0
    ${EndIf}
  ${EndIf}
  !include "${STAGE}/files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\Vellum README.lnk" "$INSTDIR\README.txt"
  ; Windows knows no program for .md files: Notepad shows it.
  CreateShortcut "${MENU_FOLDER}\Vellum README (Markdown).lnk" "$WINDIR\notepad.exe" '"$INSTDIR\README.md"'
  CreateShortcut "${MENU_FOLDER}\Uninstall Vellum.lnk" "$INSTDIR\uninstall.exe"

  ; HKLM for everybody, HKCU for one user.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Vellum ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Vellum developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vellum.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AllUsers" $AllUsers
  ${If} $R8 == 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "ListMade" 1
  ${EndIf}
  ${If} $R9 != 0
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "ParentMade" $R9
  ${EndIf}
SectionEnd

Section "Thumbnails in Explorer" SecThumbnails
  SetOutPath "$INSTDIR"
  File "${STAGE}/provider/vellum-shell.dll"
  !insertmacro Regsvr32 "" $0
  ${If} $0 == 0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "Thumbnails" 1
  ${Else}
    DetailPrint "regsvr32 could not register vellum-shell.dll (exit status $0)"
    MessageBox MB_ICONEXCLAMATION "Explorer's thumbnails of EPS files could not be set up: regsvr32 could not register vellum-shell.dll (exit status $0). The rest of Vellum is installed." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd

Section "Viewer plug-in (vellum.dll into a viewer's plug-in folder)" SecPlugin
  ${If} $PluginDir != ""
    ; Installed again into another viewer: the copy in the first one goes,
    ; so that the uninstaller, which knows one folder, leaves none behind.
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "PluginFolder"
    ${If} $0 != ""
    ${AndIf} $0 != $PluginDir
      !insertmacro RemovePlugin
    ${EndIf}
    ; The outermost folder of the path that is not there yet, to be taken
    ; away again with the folders in it, when they are empty.
    StrCpy $0 $PluginDir
    StrCpy $1 ""
    ${Do}
      ${If} ${FileExists} "$0\*.*"
        ${Break}
      ${EndIf}
      StrCpy $1 $0
      ${GetParent} $0 $0
    ${LoopUntil} $0 == ""
    ${If} $1 != ""
      WriteRegStr SHCTX "${UNINSTALL_KEY}" "PluginFolderMade" $1
    ${EndIf}
    SetOutPath "$PluginDir"
    File "${STAGE}/app/vellum.dll"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "PluginFolder" "$PluginDir"
    SetOutPath "$INSTDIR"
  ${EndIf}
SectionEnd

Section /o "vellum.exe on the PATH" SecPath
  Call AddToPath
SectionEnd

; What "Apps" shows as the size, once everything is in place.
Section "-Size"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function SetMode
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\Vellum"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Vellum"
  ${EndIf}
FunctionEnd

; "/PLUGINDIR=FOLDER" quoted whole, as PowerShell and most programs pass a
; FOLDER with spaces, in $R0, the command line; GetOptions knows only
; /PLUGINDIR="FOLDER". FOLDER in $PluginDir, or empty.
Function QuotedPluginDir
  StrCpy $PluginDir ""
  StrLen $3 $R0
  StrCpy $4 0
  ${DoWhile} $4 < $3
    StrCpy $5 $R0 12 $4
    ${If} $5 == `"/PLUGINDIR=`
      IntOp $4 $4 + 12
      StrCpy $6 $R0 "" $4
      StrCpy $7 0
      ${Do}
        StrCpy $8 $6 1 $7
        ${If} $8 == `"`
        ${OrIf} $8 == ""
          ${Break}
        ${EndIf}
        IntOp $7 $7 + 1
      ${Loop}
      StrCpy $PluginDir $6 $7
      Return
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
FunctionEnd

Function .onInit
  !insertmacro RegistryView
  StrCpy $Admin 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $Admin 1
  ${EndIf}
  StrCpy $AllUsers $Admin
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    ${If} $Admin != 1
      MessageBox MB_ICONSTOP "Installing Vellum for everybody takes an administrator's rights; /CURRENTUSER installs it for you alone." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
  ${EndIf}
  ; /D= has set the folder before us: it stands.
  StrCpy $2 $INSTDIR
  Call SetMode
  ${If} $2 != ""
    StrCpy $INSTDIR $2
  ${EndIf}

  ClearErrors
  ${GetOptions} $R0 "/PLUGINDIR=" $PluginDir
  ${If} ${Errors}
    Call QuotedPluginDir
  ${EndIf}
  ; Silent, the plug-in goes only where it is told to.
  ${If} ${Silent}
  ${AndIf} $PluginDir == ""
    !insertmacro UnselectSection ${SecPlugin}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
  ; The provider is a 64-bit DLL: 32-bit Windows has the x86 zip's.
  ${IfNot} ${RunningX64}
    !insertmacro UnselectSection ${SecThumbnails}
    !insertmacro SetSectionFlag ${SecThumbnails} ${SF_RO}
  ${EndIf}
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Who is Vellum for?" "Install Vellum for everybody on this computer or for you alone."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "For &everybody on this computer (in Program Files)"
  Pop $ModeEveryone
  ${NSD_CreateRadioButton} 0 30u 100% 12u "For &me alone (in my own folder; no administrator needed)"
  Pop $ModeMe
  ${If} $Admin != 1
    EnableWindow $ModeEveryone 0
    ${NSD_CreateLabel} 0 50u 100% 24u "Installing for everybody takes an administrator's rights: run the installer as administrator for that."
    Pop $0
  ${EndIf}
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeEveryone
  ${Else}
    ${NSD_Check} $ModeMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeEveryone $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call SetMode
FunctionEnd

Function PluginDirPre
  ${IfNot} ${SectionIsSelected} ${SecPlugin}
    Abort
  ${EndIf}
FunctionEnd

Function PluginDirLeave
  ${If} $PluginDir == ""
  ${OrIfNot} ${FileExists} "$PluginDir\*.*"
    MessageBox MB_ICONEXCLAMATION "Choose the viewer's plug-in folder, a folder that is there, or go back and leave the viewer plug-in out."
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro RegistryView
  ; The mode of the install this uninstaller belongs to: its folder is in
  ; the user's list, or else the machine's.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${Else}
    StrCpy $AllUsers 1
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "Thumbnails"
  ${If} $0 == 1
    ; Unregistering gives back the handler that registering replaced.
    !insertmacro Regsvr32 "/u" $1
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\vellum-shell.dll"

  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "PluginFolder"
  ${If} $0 != ""
    !insertmacro RemovePlugin
  ${EndIf}

  Call un.RemoveFromPath

  Delete "${MENU_FOLDER}\Vellum README.lnk"
  Delete "${MENU_FOLDER}\Vellum README (Markdown).lnk"
  Delete "${MENU_FOLDER}\Uninstall Vellum.lnk"
  RMDir "${MENU_FOLDER}"

  !include "${STAGE}/unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "ParentMade"
  ${If} $0 != ""
    RMDir "$0"
  ${EndIf}
  ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "ListMade"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${If} $1 == 1
    DeleteRegKey /ifempty SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
SectionEnd
