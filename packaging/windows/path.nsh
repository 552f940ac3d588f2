; SPDX-License-Identifier: MIT
; vellum.exe's folder on the PATH, the machine's ($AllUsers 1) or the user's,
; and off it again: the value is changed only by our own entry, keeps its
; type and every other entry as it was, and is left alone when it is too
; long for the installer's strings (the user is told to add the folder).

!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

!macro PathFunctions UN
; The PATH value's type (0: none) in $8 and its size in bytes in $9.
Function ${UN}PathQuery
  StrCpy $8 0
  StrCpy $9 0
  ${If} $AllUsers == 1
    System::Call 'advapi32::RegOpenKeyExW(p 0x80000002, w "${MACHINE_ENVIRONMENT}", i 0, i 0x20019, *p .r7) i .r6'
  ${Else}
    System::Call 'advapi32::RegOpenKeyExW(p 0x80000001, w "Environment", i 0, i 0x20019, *p .r7) i .r6'
  ${EndIf}
  ${If} $6 == 0
    System::Call 'advapi32::RegQueryValueExW(p r7, w "Path", p 0, *i .r8, p 0, *i .r9) i .r6'
    ${If} $6 != 0
      StrCpy $8 0
      StrCpy $9 0
    ${EndIf}
    System::Call 'advapi32::RegCloseKey(p r7)'
  ${EndIf}
FunctionEnd

Function ${UN}PathRead
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "Environment" "Path"
  ${EndIf}
FunctionEnd

; Writes $0 with the type in $8 (REG_EXPAND_SZ when there was none), or
; deletes the value when $0 is empty and $1 is 1.
Function ${UN}PathWrite
  ${If} $0 == ""
  ${AndIf} $1 == 1
    ${If} $AllUsers == 1
      DeleteRegValue HKLM "${MACHINE_ENVIRONMENT}" "Path"
    ${Else}
      DeleteRegValue HKCU "Environment" "Path"
    ${EndIf}
  ${ElseIf} $8 == 1
    ${If} $AllUsers == 1
      WriteRegStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $0
    ${Else}
      WriteRegStr HKCU "Environment" "Path" $0
    ${EndIf}
  ${Else}
    ${If} $AllUsers == 1
      WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $0
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" $0
    ${EndIf}
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

; $0 without its entries equal to $INSTDIR (however cased), every other
; entry, empty ones too, as it was; $2 is 1 when one was there.
Function ${UN}PathWithout
  StrCpy $2 0
  StrCpy $3 ""   ; the entries kept
  StrCpy $4 0    ; whether one is kept yet
  StrCpy $5 $0   ; what is left to read
  next:
    StrCpy $6 0
  scan:
    StrCpy $7 $5 1 $6
    StrCmp $7 "" entry
    StrCmp $7 ";" entry
    IntOp $6 $6 + 1
    Goto scan
  entry:
    StrCpy $9 $5 $6
    ${If} $9 == $INSTDIR
      StrCpy $2 1
    ${ElseIf} $4 == 1
      StrCpy $3 "$3;$9"
    ${Else}
      StrCpy $3 $9
      StrCpy $4 1
    ${EndIf}
    StrCmp $7 "" done
    IntOp $6 $6 + 1
    StrCpy $5 $5 "" $6
    Goto next
  done:
  StrCpy $0 $3
FunctionEnd
!macroend

!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

Function AddToPath
  Call PathQuery
  StrLen $1 $INSTDIR
  IntOp $1 $1 + 2
  IntOp $1 $1 * 2
  IntOp $1 $1 + $9
  ${If} $1 >= 2048
    DetailPrint "The PATH is too long for the installer to change: add $INSTDIR to it yourself."
    MessageBox MB_ICONEXCLAMATION "The PATH is too long for the installer to change. To run vellum from any command prompt, add $INSTDIR to it yourself." /SD IDOK
    Return
  ${EndIf}
  Call PathRead
  StrCpy $R0 $0
  Push $8
  Call PathWithout
  Pop $8
  ${If} $2 == 1
    DetailPrint "$INSTDIR is on the PATH already."
    Return
  ${EndIf}
  StrCpy $0 $R0
  StrCpy $1 $0 1 -1
  ${If} $0 == ""
    StrCpy $0 $INSTDIR
  ${ElseIf} $1 == ";"
    StrCpy $0 "$0$INSTDIR"
  ${Else}
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  ${If} $8 == 0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathMade" 1
  ${EndIf}
  StrCpy $1 0
  Call PathWrite
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathAdded" 1
  DetailPrint "Added $INSTDIR to the PATH."
FunctionEnd

Function un.RemoveFromPath
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "PathAdded"
  ${If} $0 != 1
    Return
  ${EndIf}
  Call un.PathQuery
  ${If} $8 == 0
    Return
  ${EndIf}
  Call un.PathRead
  Push $8
  Call un.PathWithout
  Pop $8
  ${If} $2 == 1
    ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "PathMade"
    Call un.PathWrite
  ${EndIf}
FunctionEnd
