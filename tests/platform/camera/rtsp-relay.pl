#!/usr/bin/perl
# An RTSP server for the tests, from Debian's librtsp-server-perl: a source
# (ffmpeg with -f rtsp) announces and records a stream on SOURCE_PORT, and
# clients play it from CLIENT_PORT, over RTP on UDP or interleaved on the
# RTSP connection. Sessions take RTP ports counting up from RTP_PORT.
# Everything listens on 127.0.0.1 only.
#   perl rtsp-relay.pl CLIENT_PORT SOURCE_PORT RTP_PORT
use strict;
use warnings;

use AnyEvent;
use RTSP::Server;
use RTSP::Server::Client::Connection;

# RTSP::Server sends RTP over UDP only. Clients that ask for it (as ffmpeg's
# libraries and OpenCV do by default) get it interleaved on their RTSP
# connection instead: "$", the channel, the length, the packet.
my %channels;    # client connection => { stream id => RTP channel }
{
    no warnings 'redefine';
    my $udp_setup = \&RTSP::Server::Client::Connection::setup;
    *RTSP::Server::Client::Connection::setup = sub {
        my ($self) = @_;
        my $transport = $self->get_req_header('Transport') // '';
        return $udp_setup->(@_) unless $transport =~ m{RTP/AVP/TCP.*interleaved=(\d+)}i;
        my $channel = $1;
        my ($mount, $stream_id) = $self->get_mount or return $self->not_found;
        $stream_id ||= 0;
        my $stream = $mount->get_stream($stream_id) or return $self->not_found;
        $channels{$self}{$stream_id} = $channel;
        $stream->add_client($self);
        $self->add_resp_header('Transport', $transport);
        $self->push_ok;
    };
    my $udp_send = \&RTSP::Server::Client::Connection::send_packet;
    *RTSP::Server::Client::Connection::send_packet = sub {
        my ($self, $stream_id, $packet) = @_;
        my $channel = $channels{$self}{$stream_id};
        return $udp_send->(@_) unless defined $channel;
        my $type = ord(substr($packet, 1, 1));
        $channel++ if $type >= 200 && $type <= 204;    # RTCP on the odd channel
        $self->h->push_write(pack('a C n', '$', $channel, length $packet) . $packet) if $self->h;
        return 1;
    };
    my $finish = \&RTSP::Server::Client::Connection::finish;
    *RTSP::Server::Client::Connection::finish = sub {
        my ($self) = @_;
        delete $channels{$self};
        return $finish->(@_);
    };
}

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
