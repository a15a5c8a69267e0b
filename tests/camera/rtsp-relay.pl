#!/usr/bin/perl
# An RTSP server for the tests, from Debian's librtsp-server-perl: a source
# (ffmpeg with -f rtsp) announces and records a stream on SOURCE_PORT, and
# clients play it from CLIENT_PORT, over RTP on UDP. Sessions take RTP ports
# counting up from RTP_PORT. Everything listens on 127.0.0.1 only.
#   perl rtsp-relay.pl CLIENT_PORT SOURCE_PORT RTP_PORT
use strict;
use warnings;

use AnyEvent;
use RTSP::Server;

die "usage: $0 CLIENT_PORT SOURCE_PORT RTP_PORT\n" unless @ARGV == 3;
my ($client_port, $source_port, $rtp_port) = @ARGV;

# The test reads the debug log to know when the source's stream is in.
$| = 1;

my $server = RTSP::Server->new(
    client_listen_address => '127.0.0.1',
    client_listen_port    => $client_port,
    source_listen_address => '127.0.0.1',
    source_listen_port    => $source_port,
    rtp_start_port        => $rtp_port,
    log_level             => 4,
);
$server->listen;

my $done = AnyEvent->condvar;
my $term = AnyEvent->signal(signal => 'TERM', cb => sub { $done->send });
$done->recv;
