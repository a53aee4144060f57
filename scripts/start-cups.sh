#!/usr/bin/env bash
# Starts a private CUPS scheduler for the printing test and exports ZELMORA_TEST_CUPS_SERVER (its
# socket) and ZELMORA_TEST_CUPS_QUEUE and _OUTPUT: a queue that writes each job, a PDF, to that file. The system's own CUPS, if any, is left alone: nothing listens on a network
# port and only the tests are pointed at this socket. Meant to be sourced (scripts/test.sh does);
# sourcing it again reuses the scheduler it started before.

zelmora_start_cups() {
  local state=${ZELMORA_CUPS_STATE:-/tmp/zelmora-cups}
  local socket=$state/cups.sock queue=zelmora-test output=$state/out/job.pdf
  # lpstat -r exits 0 whether or not a scheduler answers (a socket left by an ended session does
  # not), so its words tell.
  cups_running() { CUPS_SERVER=$socket LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; }
  if [[ ! -x /usr/sbin/cupsd || ! -x /usr/sbin/lpadmin ]]; then
    echo "start-cups: cups is not installed; the printing test will be skipped" >&2
    return 0
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "start-cups: run as root; the printing test will be skipped" >&2
    return 0
  fi
  mkdir -p "$state/conf" "$state/spool/tmp" "$state/cache" "$state/log" "$state/run" "$state/out"
  chmod 755 "$state"
  # Filters and backends run as the scheduler's unprivileged user, lp.
  chown lp "$state/out"
  chmod 1777 "$state/spool/tmp"

  if ! cups_running; then
    rm -f "$socket"
    cat >"$state/conf/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$state/conf/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $state/conf
RequestRoot $state/spool
TempDir $state/spool/tmp
CacheDir $state/cache
StateDir $state/run
ErrorLog $state/log/error_log
AccessLog $state/log/access_log
PageLog $state/log/page_log
CONF
    /usr/sbin/cupsd -c "$state/conf/cupsd.conf" -s "$state/conf/cups-files.conf" || return 1
    local i
    for ((i = 0; i < 100; i++)); do
      cups_running && break
      sleep 0.1
    done
    if ! cups_running; then
      echo "start-cups: the scheduler did not start; see $state/log/error_log" >&2
      return 1
    fi
  fi
  if ! CUPS_SERVER=$socket lpstat -p "$queue" >/dev/null 2>&1; then
    # A PDF "printer": the job's PDF goes through CUPS's own filters into the file. (A raw queue
    # has no filter, and CUPS then writes nothing to a file device.)
    cat >"$state/$queue.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ZELMORA.PPD"
*Manufacturer: "Zelmora"
*Product: "(Zelmora test)"
*ModelName: "Zelmora test PDF file"
*ShortNickName: "Zelmora test"
*NickName: "Zelmora test PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
PPD
    # lpadmin warns that drivers are deprecated on every call; its words matter only on failure.
    local said
    if ! said=$(CUPS_SERVER=$socket lpadmin -p "$queue" -E -v "file://$output" -P "$state/$queue.ppd" 2>&1); then
      echo "start-cups: could not add the test queue: $said" >&2
      return 1
    fi
  fi
  export ZELMORA_TEST_CUPS_SERVER=$socket ZELMORA_TEST_CUPS_QUEUE=$queue ZELMORA_TEST_CUPS_OUTPUT=$output
}

zelmora_start_cups
zelmora_cups_status=$?
unset -f zelmora_start_cups cups_running
return $zelmora_cups_status 2>/dev/null || exit $zelmora_cups_status
